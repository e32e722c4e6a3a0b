// Two people who do not know each other yet, each on a host core of their own against one
// stand-in service: alice of the demo data and wangwu, a demo user who is nobody's friend. alice
// finds him, he accepts, they talk, and alice ends it with a block.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { signIn, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

const tag = Date.now().toString(36);

async function openContacts(page) {
  await page.locator('.nav-rail [data-screen="contacts"]').click();
  await page.locator(".contacts").waitFor();
}

const friendRow = (page, name) => page.locator(".friend-row", { hasText: name });

async function search(page, text) {
  const box = page.locator(".user-search input");
  await box.fill(text);
  await box.press("Enter");
  await page.locator(".user-search .btn-primary:not([disabled])").waitFor();
}

describe("contacts between two users", { concurrency: false }, () => {
  let env;
  let alice;
  let wang; // the page shows Chinese, as wangwu's desktop does

  before(async () => {
    env = await startClient();
    alice = await env.newPage();
    wang = await env.newPage({ harness: await env.addHarness(), locale: "zh-CN" });
    await Promise.all([signIn(alice.page, "alice", "alice123"), signIn(wang.page, "wangwu", "wangwu12")]);
  });
  after(async () => env?.stop());

  it("alice finds wangwu by name and by phone and asks to be friends", async () => {
    const { page, toasts } = alice;
    await openContacts(page);
    await search(page, "WANGw");
    const hit = page.locator(".contact-row", { hasText: "@wangwu" });
    await hit.waitFor();
    assert.equal(await page.locator(".contact-row", { hasText: "@alice" }).count(), 0, "never oneself");

    await search(page, " 13800000011 ");
    await hit.waitFor();
    assert.equal(await page.locator(".contact-row:has(.btn-small)", { hasText: "@" }).count(), 1);
    await hit.getByRole("button", { name: "Add" }).click();
    await until(() => toasts.includes("Friend request sent"), "the sent toast");
    await hit.getByText("Sent", { exact: true }).waitFor();
    assert.equal(await hit.getByRole("button", { name: "Add" }).count(), 0, "a sent request is not offered again");

    await search(page, "13800000099");
    await page.getByText("No user found").waitFor();
  });

  it("wangwu sees the request, accepts, and both have each other as friends", async () => {
    const { page } = wang;
    // The request was pushed while his page stood open: the Contacts tab counts it.
    await page.locator('.nav-rail [data-screen="contacts"] .tab-badge', { hasText: "1" }).waitFor();
    await openContacts(page);
    await page.getByText("新的朋友（1）").waitFor();
    const request = page.locator(".contact-row", { hasText: "Alice" });
    await request.getByRole("button", { name: "接受" }).click();
    await friendRow(page, "Alice").waitFor();
    await page.getByText("新的朋友").waitFor({ state: "detached" });

    await openContacts(alice.page);
    await friendRow(alice.page, "王五").waitFor();
  });

  it("alice's remark shows in the profile sheet and, after the sync, in her friend list", async () => {
    const { page } = alice;
    await friendRow(page, "王五").click();
    await page.locator(".friend-card").getByRole("button", { name: "Profile" }).click();
    const sheet = page.locator(".profile-sheet");
    await sheet.getByText("Vorn ID: wangwu").waitFor();
    await sheet.locator("button.profile-name").click();
    await sheet.locator(".remark-editor input").fill(`  Old Wang ${tag} `);
    await sheet.getByRole("button", { name: "Save" }).click();
    await sheet.locator(".profile-name", { hasText: `Old Wang ${tag}` }).waitFor();
    // The friend list shows display names (nickname or username), never the remark; the store's
    // friend row carries it once the sync that the save started has run.
    await until(
      async () =>
        (await page.evaluate(async () => {
          const friends = await window.__VORN_IPC__.invoke("local_friends", {});
          return friends.find((f) => f.username === "wangwu")?.remark ?? "";
        })) === `Old Wang ${tag}`,
      "the remark in the stored friend row",
    );
    await sheet.getByRole("button", { name: "Close" }).click();
    await friendRow(page, "王五").waitFor();
  });

  it("alice opens the chat from the friend card and wangwu gets her message", async () => {
    const { page } = alice;
    await friendRow(page, "王五").click();
    await page.locator(".friend-card").getByRole("button", { name: "Message" }).click();
    await page.locator(".chat-view .chat-title", { hasText: "王五" }).waitFor();
    await page.locator(".chat-view").getByPlaceholder("Type a message…").fill(`hello wang ${tag}`);
    await page.locator(".chat-view").getByRole("button", { name: "Send", exact: true }).click();

    await wang.page.locator('.nav-rail [data-screen="chats"]').click();
    await wang.page.locator(".conv-list .conv-row", { hasText: "Alice" }).click();
    await wang.page.locator(".chat-view .msg", { hasText: `hello wang ${tag}` }).waitFor();
  });

  it("alice blocks wangwu from the chat menu and he leaves her friend list, and she his", async () => {
    const { page, dialogs } = alice;
    await page.locator(".chat-view .chat-more").click();
    await page.locator(".menu-card .menu-item", { hasText: "Block" }).click();
    await until(() => dialogs.some((d) => d.includes("王五")), "the block confirmation");
    await page.locator(".chat-view").waitFor({ state: "detached" });
    await openContacts(page);
    await page.locator(".friend-row").first().waitFor();
    await until(async () => (await friendRow(page, "王五").count()) === 0, "wangwu gone from alice's friends");

    await openContacts(wang.page);
    await until(async () => (await friendRow(wang.page, "Alice").count()) === 0, "alice gone from wangwu's friends");
  });

  it("alice finds wangwu in her blocked list and unblocks him", async () => {
    const { page, dialogs } = alice;
    await page.locator('.nav-rail [data-screen="me"]').click();
    await page.getByRole("button", { name: /Blocked users/ }).click();
    const row = page.locator(".blocked-screen .contact-row", { hasText: "@wangwu" });
    await row.getByRole("button", { name: "Unblock" }).click();
    await until(() => dialogs.some((d) => d === "Unblock 王五?"), "the unblock confirmation");
    await row.waitFor({ state: "detached" });
    await page.getByText("You have not blocked anyone").waitFor();
    await page.locator(".blocked-screen .page-back").click();
  });
});
