// Takes the screenshots a person looks at before a UI change lands: the sign-in card, the chats,
// contacts, Me tab and assistant screens with their sheets, light and dark, desktop 1280 × 800
// and a phone 390 × 844.
// Usage: node tests/e2e/screenshots.mjs [out-dir] [name ...]   (default tests/e2e/screenshots/;
// names limit the run to the screenshots whose names start with one of them)
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { startClient } from "./env.mjs";

const out = resolve(process.argv[2] ?? join(import.meta.dirname, "screenshots"));
const only = process.argv.slice(3);
mkdirSync(out, { recursive: true });

const variants = [];
for (const device of ["desktop", "mobile"]) for (const scheme of ["light", "dark"]) variants.push({ device, scheme });

const env = await startClient();
try {
  const shoot = async (name, ready) => {
    if (only.length && !only.some((o) => name.startsWith(o))) return;
    for (const { device, scheme } of variants) {
      const { page, context } = await env.newPage({ colorScheme: scheme, mobile: device === "mobile" });
      await ready(page);
      const file = join(out, `${name}-${device}-${scheme}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      await context.close();
    }
  };
  await shoot("signin", (page) => page.getByRole("button", { name: "Sign in" }).waitFor());

  const { page, context } = await env.newPage();
  await page.getByPlaceholder("Phone / Email / Username").fill("alice");
  await page.getByPlaceholder("Password").fill("alice123");
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.locator(".conv-row").first().waitFor();
  await context.close();

  await shoot("chats", async (page) => {
    await page.waitForFunction(() => document.querySelectorAll(".conv-row").length >= 3);
    await page.waitForTimeout(300);
  });

  // A busy one-to-one chat (every message type of the demo data), then its menus and panels.
  const openChat = async (page, name) => {
    await page.locator(".conv-row", { hasText: name }).first().click();
    await page.locator(".chat-view .msg").first().waitFor();
    await page.waitForTimeout(500);
  };
  await shoot("chat", (page) => openChat(page, "Bob Chen"));
  await shoot("chat-menus", async (page) => {
    await openChat(page, "Bob Chen");
    const own = page.locator(".msg.own .bubble").last();
    const box = await own.boundingBox();
    await own.click({ button: "right", position: { x: 10, y: 10 } });
    if (!box) throw new Error("no own message");
  });
  await shoot("chat-chatmenu", async (page) => {
    await openChat(page, "Bob Chen");
    await page.getByText("⋮").click();
  });
  await shoot("chat-plus", async (page) => {
    await openChat(page, "Weekend Hikers");
    await page.locator(".plus-toggle").click();
  });
  await shoot("chat-emoji", async (page) => {
    await openChat(page, "Weekend Hikers");
    await page.locator(".composer-input").fill("Quoting this");
    await page.locator(".msg:not(.own) .bubble").last().click({ button: "right" });
    await page.getByText(/^(Quote|引用)$/).click();
    await page.getByText("😊").click();
  });

  // Contacts: alice's tab with dave's request and friends under several letters, a search, the
  // friend card and a friend's profile sheet with a remark, signature, gender and region.
  const openContacts = async (page) => {
    await page.locator('[data-screen="contacts"]').click();
    await page.locator(".friend-row").nth(3).waitFor();
    await page.waitForTimeout(300);
  };
  await shoot("contacts", openContacts);
  await shoot("contacts-search", async (page) => {
    await openContacts(page);
    await page.locator(".user-search input").fill("an");
    await page.locator(".user-search input").press("Enter");
    await page.locator(".contact-row", { hasText: "@" }).first().waitFor();
    await page.locator(".tip-line").scrollIntoViewIfNeeded();
  });
  await shoot("contacts-card", async (page) => {
    await openContacts(page);
    await page.locator(".friend-row").first().click();
  });
  await shoot("profile-sheet", async (page) => {
    await openContacts(page);
    await page.locator(".friend-row", { hasText: "李四" }).click();
    await page.locator(".friend-card .btn-secondary").click();
    await page.locator(".profile-sheet .profile-row").first().waitFor();
  });

  // The Me tab and what opens from it: the profile page, an edit sheet, the QR card, favorites of
  // every message type; the scanner with its manual entry (no camera here) and the join sheet.
  const openMe = async (page) => {
    await page.locator('[data-screen="me"]').click();
    await page.locator(".me-profile").waitFor();
    await page.waitForFunction(() => /\d MB/.test(document.querySelector(".me-screen")?.textContent ?? ""));
  };
  const openProfilePage = async (page) => {
    await openMe(page);
    await page.locator(".me-profile").click();
    await page.locator(".me-card .me-row").nth(7).waitFor();
  };
  await shoot("me", openMe);
  await shoot("profile", openProfilePage);
  await shoot("profile-edit", async (page) => {
    await openProfilePage(page);
    await page.locator(".me-card .me-row").nth(5).click();
    await page.locator(".sheet input").waitFor();
  });
  await shoot("profile-gender", async (page) => {
    await openProfilePage(page);
    await page.locator(".me-card .me-row").nth(4).click();
    await page.locator(".gender-sheet").waitFor();
  });
  await shoot("qr", async (page) => {
    await openProfilePage(page);
    await page.locator(".me-card .me-row").nth(3).click();
    await page.locator(".qr-box img").waitFor();
  });

  // Every kind of message of the demo group saved once, and a snapshot that is plain text.
  {
    const { page, context } = await env.newPage();
    await page.locator(".conv-row").first().waitFor();
    await page.evaluate(async () => {
      const ipc = window.__VORN_IPC__;
      const messages = [];
      for (const c of await ipc.invoke("local_conversations", {})) messages.push(...(await ipc.invoke("local_messages", { convId: c.id, limit: 500 })));
      for (const kind of ["chain", "location", "file", "voice", "image", "text"]) {
        const m = messages.find((x) => x.type === kind && !x.recalledAt && !x.burnedAt && (kind === "text" ? x.content.length > 20 : true));
        if (!m) throw new Error(`no ${kind} message in the demo data`);
        const snap = { type: m.type, content: m.content, createdAt: m.created_at };
        if (m.mediaUrl) snap.mediaUrl = m.mediaUrl;
        const sender = { text: "Carol Wang", image: "Bob Chen", voice: "Bob Chen", file: "Bob Chen", location: "Alice Lin", chain: "Carol Wang" }[kind];
        await ipc.invoke("add_favorite", { itemType: "message", itemId: m.id, convId: m.conversation_id, snapshot: JSON.stringify(snap), senderName: sender });
      }
      await ipc.invoke("add_favorite", { itemType: "moment", itemId: 999999, convId: null, snapshot: "A note saved before snapshots were JSON", senderName: "" });
    });
    await context.close();
  }
  await shoot("favorites", async (page) => {
    await openMe(page);
    await page.locator(".me-row", { hasText: /📌/ }).click();
    await page.locator(".fav-row").nth(5).waitFor();
    await page.waitForTimeout(600);
  });
  await shoot("favorites-end", async (page) => {
    await openMe(page);
    await page.locator(".me-row", { hasText: /📌/ }).click();
    await page.locator(".fav-row").nth(5).waitFor();
    await page.locator(".fav-row").last().scrollIntoViewIfNeeded();
    await page.waitForTimeout(600);
  });
  await shoot("favorites-menu", async (page) => {
    await openMe(page);
    await page.locator(".me-row", { hasText: /📌/ }).click();
    await page.locator(".fav-more").first().click();
    await page.locator(".fav-menu").waitFor();
  });
  await shoot("scanner", async (page) => {
    await page.locator('[data-screen="contacts"]').click();
    await page.locator(".contacts .icon-btn").click();
    await page.locator(".scanner-manual input").fill("zzzzzzzz");
    await page.locator(".scanner-manual button").click();
    await page.locator(".scanner-error").waitFor();
  });
  const invite = await (async () => {
    const { page, context } = await env.newPage();
    await page.locator(".conv-row").first().waitFor();
    const code = await page.evaluate(async (base) => {
      const ipc = window.__VORN_IPC__;
      const token = await ipc.invoke("kv_get", { key: "token" });
      const group = (await ipc.invoke("local_conversations", {})).find((c) => c.name === "Weekend Hikers");
      const res = await fetch(`${base}/api/conversations/${group.id}/invite`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: "{}",
      });
      return (await res.json()).code;
    }, env.service);
    await context.close();
    return code;
  })();
  await shoot("join", async (page) => {
    await page.locator(".conv-row").first().waitFor();
    await page.evaluate((code) => window.__vornDeepLink(`vorn://group/${code}`), invite);
    await page.locator(".join-sheet .group-card").waitFor();
  });

  // The assistant: its settings sheet, and its panel after one streamed answer from a stand-in
  // provider.
  const provider = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    const words = ["Sure! ", "Here is a clearer version:\n\n", "Count me in for Saturday — ", "see you at the north gate at 8:00."];
    for (const w of words) res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: w } }] })}\n\n`);
    res.end("data: [DONE]\n\n");
  });
  await new Promise((r) => provider.listen(0, "127.0.0.1", r));
  try {
    await shoot("ai-settings", async (page) => {
      await page.locator('[data-screen="me"]').click();
      await page.getByText(/🤖/).first().click();
      await page.waitForTimeout(300);
    });
    await shoot("ai-panel", async (page) => {
      await page.evaluate(
        (base) =>
          window.__VORN_IPC__.invoke("ai_config_set", {
            cfg: { provider: "custom", base_url: base, api_key: "sk-screenshot", model: "demo-model" },
          }),
        `http://127.0.0.1:${provider.address().port}/v1`,
      );
      await openChat(page, "Bob Chen");
      await page.locator(".composer-input").fill("ok see u sat 8 north gate");
      await page.getByText("✨").click();
      const input = page.locator(".ai-panel textarea, .ai-panel input").last();
      await input.fill("Make it friendlier");
      await input.press("Enter");
      await page.getByText("see you at the north gate at 8:00.").first().waitFor();
    });
  } finally {
    provider.close();
  }
} finally {
  await env.stop();
}
