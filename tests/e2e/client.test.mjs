// The built web UI on a real host core (vorn-harness over its WebSocket bridge) against the
// stand-in service in test mode, driven in Debian's chromium.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { serviceCall, startClient } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

const rows = (page) => page.locator(".conv-list .conv-row:not(.hit-row)");

async function titles(page) {
  return (await rows(page).locator(".conv-title").allTextContents()).map((s) => s.trim());
}

async function signIn(page, identifier, password) {
  await page.getByPlaceholder("Phone / Email / Username").fill(`  ${identifier} `);
  await page.getByPlaceholder("Password").fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

describe("whole client", { concurrency: false }, () => {
  let env;
  let ui;

  before(async () => {
    env = await startClient();
    // The 30-second sync is driven by a fake clock; everything else runs in real time.
    ui = await env.newPage({ clock: true });
  });
  after(async () => env?.stop());

  it("registers a new account with the e-mail code and lands signed in", async () => {
    const { page } = ui;
    await page.getByRole("button", { name: "No account? Register" }).click();
    const sendCode = page.getByRole("button", { name: "Send code" });
    await page.getByPlaceholder("Email (required)").fill("no-at-sign");
    await sendCode.click();
    await page.getByText("Enter a valid email").waitFor();

    const email = `e2e${Date.now()}@vorn.example`;
    await page.getByPlaceholder("Email (required)").fill(` ${email} `);
    await sendCode.click();
    const countdown = page.locator(".login-code-row button");
    await page.waitForFunction(() => /^(60|59)s$/.test(document.querySelector(".login-code-row button")?.textContent ?? ""));
    assert.equal(await countdown.isDisabled(), true);
    assert.equal(await page.locator(".login-error").count(), 0);

    const { code } = await serviceCall(env.service, "GET", `/__test/last-code?email=${encodeURIComponent(email)}`);
    await page.getByPlaceholder("Verification code").fill(code);
    await page.getByPlaceholder("Username", { exact: true }).fill(`e2e${Date.now() % 100000}`);
    // Enter in the other register inputs does nothing; in the password input it submits.
    await page.getByPlaceholder("Verification code").press("Enter");
    await page.getByPlaceholder("Password").fill("secret123");
    assert.equal(await page.locator(".nav-rail").count(), 0);
    await page.getByPlaceholder("Password").press("Enter");

    await page.locator(".nav-rail").waitFor();
    await page.getByText("No chats — add friends or start a group").waitFor();
    await page.getByText("Select a chat to start").waitFor();
  });

  it("signs out through the Me screen back to the sign-in card", async () => {
    const { page, dialogs } = ui;
    await page.locator('.nav-rail [data-screen="me"]').click();
    await page.locator(".page-header", { hasText: "Me" }).waitFor();
    await page.getByRole("button", { name: "Log out" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    // Logging out asks first (the page's dialogs are accepted in these tests).
    assert.deepEqual(dialogs.splice(0), ["Log out of Vorn?"]);
  });

  it("rejects a wrong password on the card, then signs in a demo account with its chats in order", async () => {
    const { page } = ui;
    await signIn(page, "alice", "wrong-password");
    await page.locator(".login-error").waitFor();
    assert.notEqual((await page.locator(".login-error").textContent()).trim(), "");

    await signIn(page, "alice", "alice123");
    await rows(page).first().waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".conv-list .conv-row").length === 3);
    assert.deepEqual(await titles(page), ["Bob Chen", "👥 Weekend Hikers", "Carol Wang"]);
    const badges = await rows(page).evaluateAll((els) => els.map((e) => e.querySelector(".conv-badge")?.textContent ?? ""));
    assert.deepEqual(badges, ["2", "1", "2"]);
    assert.equal(await page.locator('.nav-rail [data-screen="chats"] .tab-badge').textContent(), "5");
    assert.match(await page.locator(".side-logo").textContent(), /^Vorn \(\d+\)$/);
  });

  it("finds a message after the search pause and opens its conversation", async () => {
    const { page } = ui;
    await page.getByPlaceholder("Search chats / messages").fill("  sunscreen ");
    await page.locator(".section-label", { hasText: "Messages (1)" }).waitFor();
    const hit = page.locator(".hit-row");
    assert.match(await hit.locator(".hit-content").textContent(), /sunscreen/);
    await hit.click();
    await page.locator(".chat-title", { hasText: "Bob Chen" }).waitFor();
    assert.equal(await page.getByPlaceholder("Search chats / messages").inputValue(), "");
    assert.equal(await rows(page).first().evaluate((e) => e.classList.contains("selected")), true);

    await page.getByPlaceholder("Search chats / messages").fill("zzz-nothing");
    await page.getByText('No results for "zzz-nothing"').waitFor();
    await page.locator(".search-clear").click();
    await page.waitForFunction(() => document.querySelectorAll(".conv-list .conv-row").length === 3);
  });

  it("pins a conversation from its context menu, which moves it to the top", async () => {
    const { page } = ui;
    await rows(page).filter({ hasText: "Carol Wang" }).click({ button: "right" });
    await page.locator(".menu-item", { hasText: "Pin to top" }).click();
    assert.equal(await page.locator(".menu-card").count(), 0);
    await page.waitForFunction(() => document.querySelector(".conv-list .conv-title")?.textContent === "📌 Carol Wang");
    await rows(page).first().click({ button: "right" });
    await page.locator(".menu-item", { hasText: "Unpin" }).waitFor();
    await page.locator(".menu-backdrop").click({ position: { x: 5, y: 5 } });
  });

  it("shows a message another user sends while the list is open, through the real-time link", async () => {
    const { page } = ui;
    // Stop the page's clock so its 30-second sync cannot run, and count the syncs it asks for:
    // the message has to come in through the host's link and its change notice alone.
    // A second ahead: on a loaded machine the page's time passes a nearer point before the
    // pause arrives, and pausing in the past is refused.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.evaluate(() => {
      const bridge = window.__VORN_IPC__;
      const invoke = bridge.invoke;
      window.__pageSyncs = 0;
      bridge.invoke = (cmd, args) => {
        if (cmd === "sync_all") window.__pageSyncs++;
        return invoke.call(bridge, cmd, args);
      };
    });
    try {
      const bob = await serviceCall(env.service, "POST", "/api/auth/login", { identifier: "bob", password: "bob12345" });
      const text = `pushed ${Date.now()}`;
      const { conversations } = await serviceCall(env.service, "GET", "/api/conversations", null, bob.token);
      const withAlice = conversations.find((c) => c.type === "single" && /alice/i.test(c.name ?? ""));
      assert.ok(withAlice, "bob has a chat with alice");
      await serviceCall(env.service, "POST", `/api/conversations/${withAlice.id}/messages`, { content: text }, bob.token);
      await page.locator(".conv-last", { hasText: text }).waitFor({ timeout: 15_000 });
      assert.equal(await page.evaluate(() => window.__pageSyncs), 0);
    } finally {
      await page.clock.resume();
    }
  });

  it("lays out a phone: tab bar with the unread total, a chat covering the list, back to the list", async () => {
    const { page, context } = await env.newPage({ mobile: true });
    try {
      await rows(page).first().waitFor();
      assert.equal(await page.locator(".nav-rail").count(), 0);
      assert.deepEqual(await page.locator(".tab-bar .tab-label").allTextContents(), ["Chats", "Contacts", "Moments", "Me"]);
      const unread = await rows(page).evaluateAll((els) =>
        els.reduce((n, e) => n + Number(e.querySelector(".conv-badge:not(.muted)")?.textContent ?? 0), 0),
      );
      assert.equal(await page.locator('.tab-bar [data-screen="chats"] .tab-badge').textContent(), String(unread));

      await rows(page).filter({ hasText: "Weekend Hikers" }).click();
      await page.locator(".main-area.open .chat-title", { hasText: "Weekend Hikers" }).waitFor();
      assert.equal(await page.locator(".tab-bar").count(), 0);
      await page.locator(".chat-back").click();
      await page.locator(".tab-bar").waitFor();
      assert.equal(await page.locator(".main-area").count(), 0);
    } finally {
      await context.close();
    }
  });

  it("ends the session once when the service refuses the token", async () => {
    const { page, dialogs } = ui;
    await serviceCall(env.service, "POST", "/__test/fail", { path_prefix: "/api/notifications", status: 401, count: 1 });
    // Signing in again runs the sign-in work, whose unread-count request now gets a 401.
    await page.reload();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    assert.deepEqual(dialogs, ["Your session has expired — please sign in again (/api/notifications)"]);
    // The host forgot the session: another reload still shows the sign-in card.
    await page.reload();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    assert.equal(dialogs.length, 1);
  });

  it("ends the session when the real-time link's handshake refuses a revoked token", async () => {
    const { page, dialogs } = ui;
    const before = dialogs.length;
    // The sign-in work's own requests must be done before the token goes, so that only the
    // link can notice it.
    const notifications = page.waitForResponse((r) => r.url().includes("/api/notifications"));
    await signIn(page, "alice", "alice123");
    await rows(page).first().waitFor();
    await notifications;

    const token = await page.evaluate(() => window.__VORN_IPC__.invoke("kv_get", { key: "token" }));
    assert.match(token, /\S/);
    await serviceCall(env.service, "POST", "/api/auth/logout", null, token);
    // The service closes the ended session's link; the host's reconnect is refused. Opening
    // another chat meanwhile keeps the page busy as a user would.
    await rows(page).filter({ hasText: "Weekend Hikers" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    // No request path in the text: the host's session-expired event ended it, not a 401 answer.
    assert.deepEqual(dialogs.slice(before), ["Your session has expired — please sign in again"]);
    await page.reload();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    assert.equal(dialogs.length, before + 1);
  });
});
