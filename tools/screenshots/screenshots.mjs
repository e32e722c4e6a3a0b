// Takes the screenshots a person looks at before a UI change lands: the sign-in card, the chats,
// contacts, groups, notifications, moments, nearby, Me tab and assistant screens with their sheets,
// light and dark, desktop 1280 × 800 and a phone 390 × 844.
// Usage: node tools/screenshots/screenshots.mjs [out-dir] [name ...]   (default /tmp/vorn-browser-shots;
// names limit the run to the screenshots whose names start with one of them)
import { mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { root, serviceCall, signIn, startClient } from "../../tests/e2e/env.mjs";

const out = resolve(process.argv[2] ?? "/tmp/vorn-browser-shots");
const only = process.argv.slice(3);
mkdirSync(out, { recursive: true });

const variants = [];
for (const device of ["desktop", "mobile"]) for (const scheme of ["light", "dark"]) variants.push({ device, scheme });

const env = await startClient();
try {
  const shoot = async (name, ready, options = {}) => {
    if (only.length && !only.some((o) => name.startsWith(o))) return;
    for (const { device, scheme } of variants) {
      const { page, context } = await env.newPage({ colorScheme: scheme, mobile: device === "mobile", ...options });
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

  // Groups: the info sheet of Weekend Hikers as its owner (alice) and as a member (bob), the
  // invite with its QR code, and polls open and closed; then the notification centre and an
  // operator notice.
  const wanted = (...names) => !only.length || only.some((o) => names.some((n) => n.startsWith(o)));
  if (wanted("group", "poll", "notif", "notice")) {
    const alice = await serviceCall(env.service, "POST", "/api/auth/login", { identifier: "alice", password: "alice123" });
    const aliceToken = alice.token;
    const bobHost = await env.addHarness();
    const first = await env.newPage({ harness: bobHost });
    await signIn(first.page, "bob", "bob12345");
    await first.context.close();
    const { conversations } = await serviceCall(env.service, "GET", "/api/conversations", undefined, aliceToken);
    const hikers = conversations.find((c) => c.name === "Weekend Hikers").id;
    await serviceCall(env.service, "POST", "/__test/group", { conversation_id: hikers, active_members: 6 });
    const poll = async (question, options, multiple) =>
      serviceCall(env.service, "POST", `/api/conversations/${hikers}/polls`, { question, options, multiple }, aliceToken);
    const closed = await poll("Which trail last weekend?", ["Ridge loop", "Lake path"], false);
    await serviceCall(env.service, "POST", `/api/polls/${closed.id}/vote`, { option_idxs: [0] }, aliceToken);
    await serviceCall(env.service, "POST", `/api/polls/${closed.id}/close`, undefined, aliceToken);
    const open = await poll("What should we bring on Saturday?", ["Snacks", "Rain jackets", "A camera"], true);
    await serviceCall(env.service, "POST", `/api/polls/${open.id}/vote`, { option_idxs: [0, 2] }, aliceToken);

    const hikersChat = async (page) => {
      await openChat(page, "Weekend Hikers");
      await page.locator(".poll-card .poll-option").first().waitFor();
    };
    const groupSheet = async (page) => {
      await hikersChat(page);
      await page.locator(".chat-title-box").click();
      await page.locator(".group-sheet .group-activity").waitFor();
      await page.waitForTimeout(300);
    };
    await shoot("group-sheet-owner", groupSheet);
    await shoot("group-sheet-member", groupSheet, { harness: bobHost });
    await shoot("group-invite", async (page) => {
      await groupSheet(page);
      await page.locator(".group-actions .btn-secondary").nth(1).click();
      await page.locator(".invite-qr").waitFor();
    });
    await shoot("poll-chat", async (page) => {
      await hikersChat(page);
      await page.locator(".poll-card", { hasText: "Saturday" }).scrollIntoViewIfNeeded();
      await page.waitForTimeout(300);
    });
    await serviceCall(env.service, "POST", "/__test/notifications", { user_id: alice.user.id, title: "Vorn 1.5 is out", text: "Faster start, group polls and a new contacts tab.", target_url: "https://vorn.example/news/1.5" });
    await serviceCall(env.service, "POST", "/__test/notifications", { user_id: alice.user.id, kind: "ad", title: "", text: "Sticker pack: 50% off this week" });
    await shoot("notif-centre", async (page) => {
      await page.locator('[data-screen="me"]').click();
      await page.locator(".me-row").first().click();
      await page.locator(".notif-item").nth(1).waitFor();
    });
    await shoot("notice-banner", async (page) => {
      await page.locator(".conv-row").first().waitFor();
      await page.waitForTimeout(500);
      await serviceCall(env.service, "POST", "/__test/admin-notice", { user_id: alice.user.id, title: "Maintenance tonight", text: "The service restarts between 02:00 and 02:15.", store: false });
      await page.locator(".notice-banner").waitFor();
    });
  }
  // Moments: alice's busy feed (text only, one picture, nine pictures, likes and comments), the
  // composer with two pictures, a moment's detail with its comments, and one author's moments.
  const openMoments = async (page) => {
    await page.locator('[data-screen="moments"]').click();
    await page.locator(".moment-card").nth(3).waitFor();
    await picturesDrawn(page);
  };
  const picturesDrawn = (page) =>
    page.waitForFunction(() => {
      const imgs = [...document.querySelectorAll(".moment-grid img, .composer-tile img")].filter((i) => {
        const r = i.getBoundingClientRect();
        return r.bottom > 0 && r.top < window.innerHeight;
      });
      return imgs.every((i) => i.complete && i.naturalWidth > 0);
    });
  await shoot("moments", async (page) => {
    await openMoments(page);
    await page.waitForTimeout(300);
  });
  await shoot("moments-scrolled", async (page) => {
    await openMoments(page);
    await page.locator(".moment-card").filter({ has: page.locator(".moment-grid.cols-3") }).first().scrollIntoViewIfNeeded();
    await picturesDrawn(page);
    await page.waitForTimeout(300);
  });
  await shoot("moments-composer", async (page) => {
    await openMoments(page);
    await page.getByRole("button", { name: "New Post" }).click();
    const composer = page.locator(".moment-composer");
    await composer.locator("textarea").fill("Sunrise from the north ridge — worth the 5 am start.");
    const icon = (name) => ({ name, mimeType: "image/png", buffer: readFileSync(join(root, "icons", name)) });
    await composer.locator('input[type="file"]').setInputFiles([icon("128x128.png"), icon("32x32.png")]);
    await composer.locator(".composer-tile img").nth(1).waitFor();
    await picturesDrawn(page);
  });
  await shoot("moments-comments", async (page) => {
    await openMoments(page);
    const nine = page.locator(".moment-card").filter({ has: page.locator(".moment-grid.cols-3") }).first();
    await nine.locator(".moment-comment").click();
    await page.locator(".drawer-comments .comment-row").nth(1).waitFor();
    await page.locator(".drawer-comments .comment-body").first().click();
    await page.waitForTimeout(300);
  });
  await shoot("moments-detail", async (page) => {
    await openMoments(page);
    await page.locator(".moment-card .moment-text").first().click();
    await page.locator(".drawer-comments .comment-row").first().waitFor();
    await picturesDrawn(page);
    await page.waitForTimeout(300);
  });
  await shoot("moments-author", async (page) => {
    await openMoments(page);
    await page.locator(".moment-card .moment-name", { hasText: "Amy Xu" }).first().click();
    await page.getByRole("heading", { name: "Amy Xu" }).waitFor();
    await page.locator(".moment-card").first().waitFor();
    await picturesDrawn(page);
    await page.waitForTimeout(300);
  });

  // Nearby: four friends of the demo data share positions around alice's, who then shares hers.
  const around = [
    ["bob", "bob12345", 0.002, 0.001, { gender: "male", signature: "Trail runner, coffee after" }],
    ["carol", "carol123", -0.004, 0.006, { gender: "female", signature: "Photo walks on weekends" }],
    ["zoe", "zoe12345", 0.011, -0.008, {}],
    ["wangwu", "wangwu12", 0.04, 0.05, { gender: "secret", signature: "New in town" }],
  ];
  const here = { latitude: 31.2304, longitude: 121.4737 };
  for (const [user, password, dLat, dLng, extra] of around) {
    const { token } = await serviceCall(env.service, "POST", "/api/auth/login", { identifier: user, password });
    await serviceCall(env.service, "PUT", "/api/nearby/location", { latitude: here.latitude + dLat, longitude: here.longitude + dLng, ...extra }, token);
  }
  const shootNearby = async (name, ready) => {
    if (only.length && !only.some((o) => name.startsWith(o))) return;
    for (const { device, scheme } of variants) {
      const { page, context } = await env.newPage({ colorScheme: scheme, mobile: device === "mobile", geolocation: here });
      await page.locator('[data-screen="contacts"]').click();
      await page.getByRole("button", { name: /Nearby/ }).click();
      await ready(page);
      const file = join(out, `${name}-${device}-${scheme}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      await context.close();
    }
  };
  await shootNearby("nearby-off", async (page) => {
    await page.getByRole("button", { name: "Enable Location" }).waitFor();
  });
  await shootNearby("nearby", async (page) => {
    const enable = page.getByRole("button", { name: "Enable Location" });
    const list = page.locator(".nearby-row").first();
    await Promise.race([enable.waitFor(), list.waitFor()]);
    if (await enable.isVisible()) await enable.click();
    await page.locator(".nearby-row").nth(3).waitFor();
    await page.waitForTimeout(200);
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
  await shoot("me-blocked", async (page) => {
    await openMe(page);
    await page.getByRole("button", { name: /Blocked users/ }).click();
    await page.locator(".blocked-screen .empty-line:not(.loading-line)").waitFor();
  });
  // The page's own confirmation, as logging out asks it (the test pages accept it after a moment).
  await shoot("confirm", async (page) => {
    await openMe(page);
    await page.locator(".me-logout").click();
    await page.locator(".confirm-sheet").waitFor();
  });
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
