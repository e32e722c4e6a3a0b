// Where a chat opens and where a search hit takes the reader, in a window short enough that the
// conversation scrolls; and the conversation list filling a narrow window.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { signIn, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

// Whether the message with this text is drawn inside the list's visible box.
const inView = (page, text) =>
  page.evaluate((text) => {
    const list = document.querySelector(".chat-body");
    const el = [...document.querySelectorAll(".chat-body .msg")].find((m) => m.textContent.includes(text));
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
    alice = await env.newPage({ viewport: { width: 900, height: 460 } });
    await signIn(alice.page, "alice", "alice123");
  });
  after(async () => env?.stop());

  it("opens a chat at its newest unread message and keeps it in view once the pictures have loaded", async () => {
    const { page } = alice;
    await page.locator(".conv-row", { hasText: "Bob Chen" }).click();
    await page.locator(".chat-body .msg", { hasText: "Don't forget sunscreen!" }).waitFor();
    await until(
      () => page.evaluate(() => [...document.querySelectorAll(".chat-body img")].every((i) => i.complete && i.naturalHeight > 0)),
      "the chat's pictures to load",
    );
    await page.waitForTimeout(500);
    assert.ok(await inView(page, "Don't forget sunscreen!"), "the newest message stays in view");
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
    const right = await page.evaluate(() => document.querySelector(".side-panel").getBoundingClientRect().right);
    assert.ok(Math.abs(right - 600) <= 1, `the list ends at ${right}, not at the window's edge`);
  });
});
