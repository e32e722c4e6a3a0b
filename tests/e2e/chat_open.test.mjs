// Where a chat opens and where a search hit takes the reader, in a window short enough that the
// conversation scrolls; and the conversation list filling a narrow window.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { serviceCall, signIn, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

// Whether the (first) message whose text holds `text` is drawn inside the list's visible box. Its time is
// left out: "Unread note 3" sent at 00:54 would otherwise read "Unread note 300:54".
const inView = (page, text) =>
  page.evaluate((text) => {
    const list = document.querySelector(".chat-body");
    const bodyText = (m) =>
      [...m.querySelectorAll(".bubble > :not(.bubble-time)")].map((e) => e.textContent).join("").trim();
    const el = [...document.querySelectorAll(".chat-body .msg")].find((m) => bodyText(m).includes(text));
    if (!list || !el) return false;
    const a = list.getBoundingClientRect();
    const b = el.getBoundingClientRect();
    return b.top >= a.top - 1 && b.bottom <= a.bottom + 1;
  }, text);

describe("opening chats", () => {
  let env;
  let alice;
  before(async () => {
    env = await startClient();
    // Thirty more unread messages from bob: more than the window shows below the first unread.
    const bob = await serviceCall(env.service, "POST", "/api/auth/login", { identifier: "bob", password: "bob12345" });
    const { conversations } = await serviceCall(env.service, "GET", "/api/conversations", null, bob.token);
    const convId = conversations.find((c) => c.type === "single" && c.name === "Alice Lin").id;
    for (let i = 1; i <= 30; i++) {
      await serviceCall(env.service, "POST", `/api/conversations/${convId}/messages`, { content: `Unread note ${i}` }, bob.token);
    }
    alice = await env.newPage({ viewport: { width: 900, height: 460 } });
    await signIn(alice.page, "alice", "alice123");
  });
  after(async () => env?.stop());

  it("opens a chat at its first unread messages and stays there once the pictures have loaded", async () => {
    const { page } = alice;
    await page.locator(".conv-row", { hasText: "Bob Chen" }).click();
    await page
      .locator(".chat-body .msg")
      .filter({ has: page.locator(".bubble > :not(.bubble-time)", { hasText: /^Unread note 30$/ }) })
      .waitFor();
    await until(
      () => page.evaluate(() => [...document.querySelectorAll(".chat-body img")].every((i) => i.complete && i.naturalHeight > 0)),
      "the chat's pictures to load",
    );
    await page.waitForTimeout(500);
    // The unread ones begin with bob's burn-after-reading note, then "Don't forget sunscreen!".
    assert.ok(await inView(page, "Don't forget sunscreen!"), "an early unread message is in view");
    assert.ok(await inView(page, "Unread note 1"), "the first of the new notes is in view");
    assert.equal(await inView(page, "Unread note 30"), false, "the chat did not open at its newest message");

    // Her own reply takes the list down to it.
    await page.locator(".chat-view").getByPlaceholder("Type a message…").fill("On my way");
    await page.locator(".chat-view").getByRole("button", { name: "Send", exact: true }).click();
    await until(() => inView(page, "On my way"), "the sent message in view");
  });

  it("opens a search hit's chat at that message and highlights it", async () => {
    const { page } = alice;
    await page.locator(".chat-view .chat-back").click();
    await page.locator(".search-input").fill("free this Saturday");
    await page.locator(".hit-row", { hasText: "free this Saturday" }).click();
    const hit = page.locator(".chat-body .msg.highlight", { hasText: "free this Saturday" });
    await hit.waitFor();
    await until(() => inView(page, "free this Saturday"), "the hit in view");
    assert.equal(await inView(page, "Don't forget sunscreen!"), false, "the chat did not open at the bottom");
  });

  it("lets the conversation list fill a narrow window", async () => {
    const { page } = alice;
    await page.locator(".chat-view .chat-back").click();
    await page.setViewportSize({ width: 600, height: 700 });
    await page.locator(".side-panel").waitFor();
    // The narrow layout follows the window's media query, a render after the resize.
    const right = () => page.evaluate(() => document.querySelector(".side-panel").getBoundingClientRect().right);
    await until(async () => Math.abs((await right()) - 600) <= 1, "the list reaching the window's edge");
  });
});
