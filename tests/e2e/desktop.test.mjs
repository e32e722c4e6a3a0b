// The client as a desktop user meets it: keyboard only, narrow and wide windows, the read mark
// of the open chat, and what the list shows while the service is away. Every screen visited is
// also audited for accessibility by the shared page helper.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { serviceCall, signInToChats, startClient, until } from "./env.mjs";

const CJK = /[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/;
const tag = Date.now().toString(36);

// Presses Tab (or Shift+Tab) until the focused element matches `selector`; the focus ring is the
// only guide a keyboard user has, so every stop on the way must be a real, visible element.
async function tabTo(page, selector, { back = false, max = 60, text = "" } = {}) {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    if (await focused(page, selector, text)) return;
  }
  throw new Error(`Tab never reached ${selector} ${text}`);
}

const focused = (page, selector, text = "") =>
  page.evaluate(([s, t]) => (document.activeElement?.matches(s) && document.activeElement.textContent.includes(t)) ?? false, [selector, text]);

async function login(origin, identifier, password) {
  return serviceCall(origin, "POST", "/api/auth/login", { identifier, password });
}

async function aliceBobChat(origin) {
  const bob = await login(origin, "bob", "bob12345");
  const alice = await login(origin, "alice", "alice123");
  const { conversations } = await serviceCall(origin, "GET", "/api/conversations", null, alice.token);
  const conv = conversations.find((c) => c.type === "single" && c.name === "Bob Chen");
  return { bob, alice, convId: conv.id };
}

async function serviceUnread(origin, token, convId) {
  const { conversations } = await serviceCall(origin, "GET", "/api/conversations", null, token);
  return conversations.find((c) => c.id === convId).unread;
}

// Nothing wider than the window: no horizontal scroll bar on the page or any list in it, and no
// visible element sticking out at the right.
function overflow() {
  const width = document.documentElement.clientWidth;
  const out = [];
  if (document.scrollingElement.scrollWidth > width) out.push(`page ${document.scrollingElement.scrollWidth} > ${width}`);
  for (const el of document.querySelectorAll("body *")) {
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || style.display === "none") continue;
    if (["auto", "scroll"].includes(style.overflowX) && el.scrollWidth > el.clientWidth + 1) out.push(`scrolls: ${el.className}`);
    const box = el.getBoundingClientRect();
    if (box.width > 0 && box.right > width + 1 && box.left < width) out.push(`sticks out: ${el.tagName}.${el.className} ${Math.round(box.right)}`);
  }
  return out;
}

describe("desktop use", { concurrency: false }, () => {
  let env;

  before(async () => {
    env = await startClient();
  });
  after(async () => env?.stop());

  it("signs in, opens a chat, sends, works both menus and switches language with the keyboard alone", async () => {
    const { page } = await env.newPage();
    await page.locator(".login-card").waitFor();
    await tabTo(page, 'input[name="identifier"]');
    await page.keyboard.type("alice");
    await tabTo(page, 'input[name="password"]');
    await page.keyboard.type("alice123");
    await page.keyboard.press("Enter");
    await page.locator(".conv-list .conv-row").first().waitFor();

    // A conversation row is a Tab stop and Enter opens it.
    await tabTo(page, '.conv-row[role="button"]', { text: "Bob Chen" });
    await page.keyboard.press("Enter");
    await page.locator(".chat-view .chat-title", { hasText: "Bob Chen" }).waitFor();

    // The avatars in the list are no Tab stops on the way to the composer.
    for (let i = 0; i < 60 && !(await focused(page, ".composer-input")); i++) {
      await page.keyboard.press("Tab");
      assert.equal(await focused(page, ".msg-avatar"), false, "an avatar took the focus");
    }
    const text = `typed ${tag}`;
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
    const mine = page.locator(".chat-view .msg.own", { hasText: text });
    await mine.waitFor();
    await until(async () => Number(await mine.getAttribute("data-msg-id")) > 0, "the message to be stored");

    // The list is one Tab stop; the arrows walk the messages and Enter opens the focused one's menu.
    await tabTo(page, ".chat-body", { back: true });
    await page.keyboard.press("ArrowUp");
    assert.equal(await mine.evaluate((el) => el === document.activeElement), true, "the newest message has the focus");
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu", { name: "Message menu" });
    await menu.waitFor();
    assert.equal(await focused(page, '[role="menuitem"]'), true, "focus moved into the menu");
    const first = await page.evaluate(() => document.activeElement.textContent);
    await page.keyboard.press("ArrowDown");
    assert.notEqual(await page.evaluate(() => document.activeElement.textContent), first);
    assert.doesNotMatch(await menu.innerText(), CJK, "the English message menu has no Chinese");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    assert.equal(await mine.evaluate((el) => el === document.activeElement), true, "focus went back to the message");
    await page.locator(".chat-view .chat-title", { hasText: "Bob Chen" }).waitFor();

    // The chat menu opens from its button and Esc closes it, one layer per press.
    await tabTo(page, 'button[aria-label="Chat menu"]', { back: true });
    await page.keyboard.press("Enter");
    const chatMenu = page.getByRole("menu", { name: "Chat menu" });
    await chatMenu.waitFor();
    await page.keyboard.press("Escape");
    await chatMenu.waitFor({ state: "detached" });
    assert.equal(await focused(page, 'button[aria-label="Chat menu"]'), true);
    assert.equal(await page.locator(".chat-view").count(), 1, "one Esc closed the menu only");
    await page.keyboard.press("Escape");
    await page.locator(".chat-view").waitFor({ state: "detached" });
    assert.equal(await focused(page, ".conv-row", "Bob Chen"), true, "focus is back on the chat's row");

    await tabTo(page, '[data-screen="me"]');
    await page.keyboard.press("Enter");
    // The screen loads on first use; its Tab stops exist once it shows.
    await page.getByRole("heading", { name: "Me" }).waitFor();
    await tabTo(page, "button.chip", { text: "中文" });
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "我的" }).waitFor();
    await tabTo(page, "button.chip", { text: "English", back: true });
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Me" }).waitFor();
  });

  it("lays out without horizontal scrolling at 480 and 1280 pixels; narrow shows the list or the chat", async () => {
    for (const width of [480, 1280]) {
      const { page, context } = await env.newPage({ viewport: { width, height: 760 }, harness: await env.addHarness() });
      assert.deepEqual(await page.evaluate(overflow), [], `sign-in at ${width}`);
      await signInToChats(page, "alice", "alice123");
      assert.deepEqual(await page.evaluate(overflow), [], `chats at ${width}`);
      await page.locator(".conv-row", { hasText: "Bob Chen" }).click();
      await page.locator(".chat-view .chat-title", { hasText: "Bob Chen" }).waitFor();
      assert.deepEqual(await page.evaluate(overflow), [], `open chat at ${width}`);
      const listShown = await page.locator(".conv-list").isVisible();
      assert.equal(listShown, width >= 760, `the list beside the chat at ${width}`);
      const placeholder = page.locator(".composer-input");
      assert.equal(await placeholder.evaluate((el) => el.clientHeight <= 24 + 18), true, "the empty composer is one line high");
      if (width < 760) {
        await page.locator(".chat-view").getByRole("button", { name: "Back" }).click();
        await page.locator(".conv-list").waitFor();
      }
      for (const screen of ["contacts", "moments", "me"]) {
        await page.locator(`[data-screen="${screen}"]`).click();
        await page.locator("main h1").waitFor();
        assert.deepEqual(await page.evaluate(overflow), [], `${screen} at ${width}`);
      }
      await context.close();
    }
  });

  it("marks the open chat read at the service, so its badge clears and stays clear while reading", async () => {
    const { bob, alice, convId } = await aliceBobChat(env.service);
    const { page, context } = await env.newPage({ colorScheme: "dark", harness: await env.addHarness() });
    await signInToChats(page, "alice", "alice123");
    const row = page.locator(".conv-row", { hasText: "Bob Chen" });
    const say = (content) => serviceCall(env.service, "POST", `/api/conversations/${convId}/messages`, { content, type: null, media_url: null, reply_to_message_id: null }, bob.token);

    await say(`unread ${tag}`);
    await row.locator(".conv-badge").waitFor();
    await row.click();
    await until(async () => (await serviceUnread(env.service, alice.token, convId)) === 0, "the service to count the chat read");
    await until(async () => (await row.locator(".conv-badge").count()) === 0, "the badge to clear");

    // Messages that arrive while the newest is in view are read too; one to three emoji show large.
    await say("👍🎉");
    await say(`plain 👍 ${tag}`);
    await page.locator(".msg", { hasText: `plain 👍 ${tag}` }).waitFor();
    await until(async () => (await serviceUnread(env.service, alice.token, convId)) === 0, "the arrivals to be read");
    assert.equal(await row.locator(".conv-badge").count(), 0);
    assert.equal(await page.locator(".msg-text.emoji-big", { hasText: "👍🎉" }).count(), 1);
    assert.equal(await page.locator(".msg-text.emoji-big", { hasText: "plain" }).count(), 0);
    for (const chip of await page.locator(".day-chip").allInnerTexts()) assert.doesNotMatch(chip, CJK);
    await context.close();
  });

  it("shows the stored chats with a connecting line while the service cannot be reached", async () => {
    const { page } = await env.newPage({ harness: await env.addHarness() });
    await signInToChats(page, "alice", "alice123");
    assert.equal(await page.locator(".connecting-line").count(), 0);
    await env.stopService();
    await page.reload();
    await page.locator(".connecting-line", { hasText: "Connecting…" }).waitFor();
    assert.ok((await page.locator(".conv-list .conv-row").count()) > 0, "the stored chats stay listed");
    assert.equal(await page.getByText("No chats").count(), 0);
  });
});
