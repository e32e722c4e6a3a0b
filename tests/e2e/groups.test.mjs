// A group from its creation to its polls, with three people on host cores of their own (alice,
// bob, carol of the demo data) and dave, who only talks to the service, joining by invite code.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { serviceCall, signInToChats, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

const tag = Date.now().toString(36);
const row = (page, name) => page.locator(".conv-list .conv-row", { hasText: name });
const sheet = (page) => page.locator(".group-sheet");

async function openChat(page, name) {
  await page.locator('.nav-rail [data-screen="chats"]').click();
  await row(page, name).click();
  await page.locator(".chat-view .chat-title", { hasText: name }).waitFor();
}

async function openSheet(page) {
  await page.locator(".chat-view .chat-title-box").click();
  await sheet(page).locator(".group-activity").waitFor();
}

// Esc closes the newest layer: a sheet the group sheet opened first, then the group sheet.
async function closeSheet(page) {
  while ((await sheet(page).count()) > 0) {
    const open = await page.locator(".sheet").count();
    await page.keyboard.press("Escape");
    await until(async () => (await page.locator(".sheet").count()) < open, "Esc to close a sheet");
  }
}

const login = async (origin, identifier, password) =>
  (await serviceCall(origin, "POST", "/api/auth/login", { identifier, password })).token;

describe("a group's life", { concurrency: false }, () => {
  let env;
  let alice;
  let bob;
  let carol;
  let convId;
  let tokens;

  before(async () => {
    env = await startClient();
    alice = await env.newPage();
    bob = await env.newPage({ harness: await env.addHarness() });
    carol = await env.newPage({ harness: await env.addHarness() });
    await Promise.all([
      signInToChats(alice.page, "alice", "alice123"),
      signInToChats(bob.page, "bob", "bob12345"),
      signInToChats(carol.page, "carol", "carol123"),
    ]);
    tokens = { carol: await login(env.service, "carol", "carol123"), dave: await login(env.service, "dave", "dave1234") };
  });
  after(async () => env?.stop());

  it("alice makes a group with bob and carol, who both see it with its members", async () => {
    const { page } = alice;
    await page.locator('.nav-rail [data-screen="contacts"]').click();
    await page.getByText("Start a group chat").click();
    await page.locator(".friend-row", { hasText: "Bob Chen" }).click();
    await page.locator(".friend-row", { hasText: "Carol Wang" }).click();
    await page.getByText("2 selected").waitFor();
    await page.getByPlaceholder("Group name (default: Group Chat)").fill(`Trail ${tag}`);
    await page.getByRole("button", { name: "Create Group" }).click();
    await page.locator(".chat-view .chat-title", { hasText: `Trail ${tag} (3)` }).waitFor();
    convId = await page.evaluate(
      async (name) => (await window.__VORN_IPC__.invoke("local_conversations", {})).find((c) => c.name === name)?.id,
      `Trail ${tag}`,
    );
    assert.ok(convId);

    for (const p of [bob.page, carol.page]) {
      await openChat(p, `Trail ${tag}`);
      await openSheet(p);
      await sheet(p).locator(".member-row", { hasText: "Alice Lin" }).waitFor();
      assert.equal(await sheet(p).locator(".member-row").count(), 3);
      // Not the owner: no owner controls.
      assert.equal(await sheet(p).getByRole("button", { name: /Remove/ }).count(), 0);
      await closeSheet(p);
    }
  });

  it("alice renames it and sets an announcement that bob sees", async () => {
    const { page } = alice;
    await openSheet(page);
    await sheet(page).locator(".group-title").click();
    await sheet(page).getByPlaceholder("New group name").fill(`Ridge ${tag}`);
    await sheet(page).getByRole("button", { name: "Save" }).click();
    await sheet(page).locator(".group-title", { hasText: `Ridge ${tag}` }).waitFor();
    await sheet(page).getByText("Tap to set an announcement").click();
    await page.getByLabel("Announcement").fill("Meet at the north gate, 8:00");
    await page.locator(".sheet.stacked").getByRole("button", { name: "Save" }).click();
    await sheet(page).getByText("Meet at the north gate, 8:00").waitFor();
    await closeSheet(page);

    await row(bob.page, `Ridge ${tag}`).waitFor();
    await openChat(bob.page, `Ridge ${tag}`);
    await openSheet(bob.page);
    await sheet(bob.page).getByText("Meet at the north gate, 8:00").waitFor();
    await closeSheet(bob.page);
  });

  it("alice removes carol, who can then no longer post to it", async () => {
    const { page } = alice;
    await openSheet(page);
    await sheet(page).getByRole("button", { name: "Remove Carol Wang" }).click();
    await until(async () => (await sheet(page).locator(".member-row", { hasText: "Carol Wang" }).count()) === 0, "carol gone");
    await closeSheet(page);
    await assert.rejects(
      serviceCall(env.service, "POST", `/api/conversations/${convId}/messages`, { content: "still here?", kind: "text" }, tokens.carol),
      /40[34]/,
    );
  });

  it("dave asks to join through an invite that needs approval, and alice lets him in", async () => {
    const { page, dialogs, toasts } = alice;
    await openSheet(page);
    await sheet(page).getByRole("button", { name: "📋 Invite link" }).click();
    const invite = page.locator(".invite-sheet");
    await invite.locator(".invite-qr").waitFor();
    const open = await invite.locator(".invite-link").getAttribute("data-code");
    // The box follows the service: it turns on with the new code the switch asks for.
    await invite.getByLabel("Require owner approval (regenerates)").click();
    await until(async () => (await invite.locator(".invite-link").getAttribute("data-code")) !== open, "a new code");
    const code = await invite.locator(".invite-link").getAttribute("data-code");
    await invite.getByRole("button", { name: "Copy link" }).click();
    // Copied says so in a toast; where the clipboard refuses, the link shows to copy by hand.
    await until(() => toasts.includes("Copied") || dialogs.some((d) => d.endsWith(`/g/${code}`)), "the copied toast or the link");

    await serviceCall(env.service, "GET", `/api/invite/${code}`, undefined, tokens.dave);
    // The old, approval-free code no longer lets anyone in.
    await assert.rejects(serviceCall(env.service, "GET", `/api/invite/${open}`, undefined, tokens.dave), /40[0-9]/);

    await page.locator(".menu-backdrop.stacked").click({ position: { x: 5, y: 5 } });
    await closeSheet(page);
    await openSheet(page);
    await sheet(page).getByText("🙋 Join requests (1)").waitFor();
    await sheet(page).getByRole("button", { name: /Approve/ }).click();
    await sheet(page).locator(".member-row", { hasText: "Dave Zhou" }).waitFor();
    await closeSheet(page);
  });

  it("alice hands the group to bob and loses the owner controls at once", async () => {
    const { page } = alice;
    await openSheet(page);
    await sheet(page).getByRole("button", { name: "Transfer owner Bob Chen" }).click();
    await until(async () => (await sheet(page).getByRole("button", { name: /Transfer owner/ }).count()) === 0, "no owner controls");
    assert.equal(await sheet(page).getByRole("button", { name: /Remove/ }).count(), 0);
    await closeSheet(page);
  });

  it("with polls unlocked alice starts a poll, bob and dave vote (each seen live), alice closes it", async () => {
    const { page } = alice;
    await serviceCall(env.service, "POST", "/__test/group", { conversation_id: convId, active_members: 5 });
    await openSheet(page);
    await sheet(page).getByRole("button", { name: "📊 New poll" }).click();
    await page.getByPlaceholder("Question").fill(`Lunch ${tag}?`);
    await page.getByPlaceholder("Options (one per line, 2-10)").fill("Noodles\n\n  Dumplings  \n");
    await page.getByRole("button", { name: "Create", exact: true }).click();
    await closeSheet(page);

    const card = (p) => p.locator(".poll-card", { hasText: `Lunch ${tag}?` });
    await card(page).waitFor();
    const pollId = Number(await card(page).getAttribute("data-poll-id"));

    await card(bob.page).waitFor();
    await card(bob.page).locator(".poll-option", { hasText: "Dumplings" }).click();
    await card(bob.page).locator(".poll-option.chosen", { hasText: "Dumplings" }).waitFor();
    await card(bob.page).getByText("100%").waitFor();

    await serviceCall(env.service, "POST", `/api/polls/${pollId}/vote`, { option_idxs: [0] }, tokens.dave);
    const seen = await serviceCall(env.service, "GET", `/api/polls/${pollId}`, undefined, tokens.dave);
    assert.deepEqual([seen.counts["0"], seen.counts["1"], seen.total_voters], [1, 1, 2]);
    // Bob sees dave's vote while the card stays on his screen: the service's push redraws it.
    await card(bob.page).getByText("2 voted").waitFor();
    await card(bob.page).getByText("50%").first().waitFor();

    await card(page).getByRole("button", { name: "Close poll" }).click();
    await card(page).getByText("· Closed").waitFor();
    await card(bob.page).getByText("· Closed").waitFor();
    await assert.rejects(serviceCall(env.service, "POST", `/api/polls/${pollId}/vote`, { option_idxs: [1] }, tokens.dave), /40[0-9]/);
  });
});
