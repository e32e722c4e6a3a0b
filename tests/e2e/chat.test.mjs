// Two users chatting, each on a host core of their own (own store, own real-time link) against
// one stand-in service: alice and bob of the demo data, friends with a one-to-one chat.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { root, serviceCall, signInToChats, startClient, until } from "./env.mjs";

const { after, before, beforeEach, it } = withLimit(E2E_LIMIT_MS);

const PNG = readFileSync(join(root, "icons/32x32.png"));
// Unique per run, so a text matches the one message this run sent and nothing in the demo data.
const tag = Date.now().toString(36);


async function openChat(page, name) {
  await page.locator(".conv-list .conv-row", { hasText: name }).click();
  await page.locator(".chat-view .chat-title", { hasText: name }).waitFor();
}

const composer = (page) => page.locator(".chat-view").getByPlaceholder("Type a message…");
// A message by its own text: a reply that quotes the text is another message.
const msg = (page, text) =>
  page.locator(".chat-view .msg", { hasText: text }).filter({ hasNot: page.locator(".quote", { hasText: text }) });
const menuItem = (page, label) => page.locator(".menu-card .menu-item", { hasText: label });

async function sendText(page, text) {
  await composer(page).fill(text);
  await page.locator(".chat-view").getByRole("button", { name: "Send", exact: true }).click();
}

async function openMessageMenu(page, text) {
  await msg(page, text).locator(".bubble").click({ button: "right" });
  await page.locator(".menu-card").waitFor();
}

async function openPlus(page) {
  await page.locator(".chat-view").getByRole("button", { name: "More options" }).click();
  await page.locator(".plus-panel").waitFor();
}

async function pick(page, label, file) {
  await openPlus(page);
  const [chooser] = await Promise.all([
    page.waitForEvent("filechooser"),
    page.locator(".plus-panel .plus-item", { hasText: label }).click(),
  ]);
  await chooser.setFiles(file);
}

/** The id the message element carries once the list shows the stored (or pending) copy. */
async function msgId(page, text) {
  return Number(await msg(page, text).getAttribute("data-msg-id"));
}


describe("two users chatting", { concurrency: false }, () => {
  let env;
  let alice; // the page's 30-second sync runs on a fake clock that the tests drive
  let bob;
  let bobToken;
  let bobId;
  let convId;

  before(async () => {
    env = await startClient();
    alice = await env.newPage({ clock: true });
    bob = await env.newPage({ harness: await env.addHarness() });
    await Promise.all([signInToChats(alice.page, "alice", "alice123"), signInToChats(bob.page, "bob", "bob12345")]);
    await Promise.all([openChat(alice.page, "Bob Chen"), openChat(bob.page, "Alice Lin")]);
    const session = await serviceCall(env.service, "POST", "/api/auth/login", { identifier: "bob", password: "bob12345" });
    bobToken = session.token;
    bobId = session.user.id;
    const { conversations } = await serviceCall(env.service, "GET", "/api/conversations", null, bobToken);
    convId = conversations.find((c) => c.type === "single" && c.name === "Alice Lin").id;
  });
  after(async () => env?.stop());
  // A layer left open by a failed step would cover the next test's clicks.
  beforeEach(async () => {
    for (const { page } of [alice, bob]) {
      for (const backdrop of await page.locator(".menu-backdrop").all()) {
        await backdrop.click({ position: { x: 2, y: 2 }, force: true }).catch(() => {});
      }
    }
  });

  it("exchanges text both ways, a quoted reply, an image and a file", async () => {
    await sendText(alice.page, `hello bob ${tag}`);
    await msg(bob.page, `hello bob ${tag}`).waitFor();
    assert.equal(await msg(bob.page, `hello bob ${tag}`).evaluate((e) => e.classList.contains("own")), false);
    await sendText(bob.page, `hi alice ${tag}`);
    await msg(alice.page, `hi alice ${tag}`).waitFor();
    assert.equal(await msg(alice.page, `hello bob ${tag}`).locator(".tick").textContent(), "✓");

    await openMessageMenu(alice.page, `hi alice ${tag}`);
    await menuItem(alice.page, "Quote").click();
    await alice.page.locator(".reply-bar", { hasText: `hi alice ${tag}` }).waitFor();
    await sendText(alice.page, `quoting you ${tag}`);
    assert.equal(await alice.page.locator(".reply-bar").count(), 0, "sending takes the reply target");
    const reply = msg(bob.page, `quoting you ${tag}`);
    await reply.waitFor();
    assert.match(await reply.locator(".quote").textContent(), new RegExp(`hi alice ${tag}`));

    const imagesBefore = await bob.page.locator(".chat-view .msg:not(.own) img").count();
    await pick(alice.page, "Album", { name: "dot.png", mimeType: "image/png", buffer: PNG });
    await until(async () => (await bob.page.locator(".chat-view .msg:not(.own) img").count()) > imagesBefore, "bob sees the image");
    const image = bob.page.locator(".chat-view .msg:not(.own) img").last();
    await until(() => image.evaluate((e) => e.complete && e.naturalWidth > 0), "the picture to load from the service");

    const text = "x".repeat(1500);
    await pick(alice.page, "File", { name: `notes-${tag}.txt`, mimeType: "text/plain", buffer: Buffer.from(text) });
    const file = msg(bob.page, `notes-${tag}.txt`);
    await file.waitFor();
    assert.match(await file.textContent(), /2KB/);
    const stored = (await serviceCall(env.service, "GET", `/api/conversations/${convId}/messages`, null, bobToken)).messages;
    const sent = stored.find((m) => m.content.startsWith(`notes-${tag}.txt`));
    assert.equal(sent.type, "file");
    const res = await fetch(env.service + sent.media_url);
    assert.equal(await res.text(), text, "the uploaded bytes are what was picked");
  });

  it("shows the peer typing in the header for a few seconds", async () => {
    // The composer sends at most one notice per two seconds; let the last one age first.
    await alice.page.clock.runFor(2_100);
    const hint = bob.page.locator(".chat-view .chat-hint", { hasText: "typing…" });
    // Alice's earlier typing may still show; it has to run out before this check begins.
    await hint.waitFor({ state: "detached", timeout: 8_000 });
    await composer(alice.page).fill(`still typing ${tag}`);
    await hint.waitFor();
    await hint.waitFor({ state: "detached", timeout: 8_000 });
    await alice.page.locator(".chat-view").getByRole("button", { name: "Send", exact: true }).click();
    await msg(bob.page, `still typing ${tag}`).waitFor();
  });

  let recalled;
  it("recalls an own message within two minutes", async () => {
    await sendText(alice.page, `oops ${tag}`);
    await msg(bob.page, `oops ${tag}`).waitFor();
    // Bob's push can arrive before Alice's own send has its answer: her bubble takes the stored
    // id a moment later.
    await until(async () => (await msgId(alice.page, `oops ${tag}`)) > 0, "alice's copy with its stored id");
    recalled = await msgId(alice.page, `oops ${tag}`);
    await openMessageMenu(alice.page, `oops ${tag}`);
    await menuItem(alice.page, "Recall").click();
    await alice.page.locator(`.chat-view [data-msg-id="${recalled}"]`, { hasText: "You recalled a message" }).waitFor();
    const stored = (await serviceCall(env.service, "GET", `/api/conversations/${convId}/messages`, null, bobToken)).messages;
    assert.ok(stored.find((m) => m.id === recalled).recalled_at, "the service holds it as recalled");
  });

  it("shows the recall on the peer's side", async () => {
    await bob.page
      .locator(`.chat-view [data-msg-id="${recalled}"]`, { hasText: "Alice Lin recalled a message" })
      .waitFor({ timeout: 10_000 });
    assert.equal(await msg(bob.page, `oops ${tag}`).count(), 0);
  });

  let burnt;
  it("burns a burn-after-reading message once the reader has seen it", async () => {
    await openPlus(alice.page);
    await alice.page.locator(".plus-panel .plus-item", { hasText: "Burn after reading" }).click();
    await alice.page.locator(".plus-panel .plus-item.on", { hasText: "Burn after reading" }).waitFor();
    await sendText(alice.page, `secret ${tag}`);
    // Bob's open chat burns it as soon as it arrives there, which can be before Alice's own copy
    // is looked at: its id comes from the service.
    await until(async () => {
      const { messages } = await serviceCall(env.service, "GET", `/api/conversations/${convId}/messages`, null, bobToken);
      burnt = messages.filter((m) => m.burn_after_reading && m.sender_id !== bobId && m.id > recalled).at(-1)?.id;
      return burnt !== undefined;
    }, "the service's copy");
    await alice.page.locator(`.chat-view [data-msg-id="${burnt}"]`).waitFor();

    await bob.page.locator(`.chat-view [data-msg-id="${burnt}"].sys-line`, { hasText: "🔥 Message burned" }).waitFor();
    assert.equal(await msg(bob.page, `secret ${tag}`).count(), 0);
    const stored = (await serviceCall(env.service, "GET", `/api/conversations/${convId}/messages`, null, bobToken)).messages;
    const copy = stored.find((m) => m.id === burnt);
    assert.ok(copy.burn_after_reading && copy.burned_at, "the service holds it as burnt");

    // The toggle is for one message only.
    await openPlus(alice.page);
    assert.equal(await alice.page.locator(".plus-panel .plus-item.on").count(), 0);
    await alice.page.locator(".chat-view").getByRole("button", { name: "More options" }).click();
  });

  it("shows the burn on the sender's side after a sync", async () => {
    await alice.page.clock.runFor(30_000);
    await alice.page
      .locator(`.chat-view [data-msg-id="${burnt}"].sys-line`, { hasText: "🔥 Message burned" })
      .waitFor({ timeout: 10_000 });
  });

  it("keeps a message the service refuses with 503 as pending and delivers it with a later sync", async () => {
    await serviceCall(env.service, "POST", "/__test/fail", {
      path_prefix: `/api/conversations/${convId}/messages`,
      method: "POST",
      status: 503,
      count: 1,
    });
    await sendText(alice.page, `queued ${tag}`);
    const own = msg(alice.page, `queued ${tag}`);
    await own.waitFor();
    assert.equal(await own.locator(".tick").textContent(), "⏳");
    assert.ok((await msgId(alice.page, `queued ${tag}`)) < 0);

    await alice.page.clock.runFor(30_000);
    await alice.page.locator(".chat-view .msg.own:not(.pending)", { hasText: `queued ${tag}` }).waitFor();
    assert.equal(await own.count(), 1, "the pending copy gave way to the stored one");
    assert.equal(await own.locator(".tick").textContent(), "✓");
    assert.ok((await msgId(alice.page, `queued ${tag}`)) > 0);
    await msg(bob.page, `queued ${tag}`).waitFor();
  });

  it("saves a message to the favorites once, saying so in a toast", async () => {
    const { page, dialogs, toasts } = alice;
    const before = { dialogs: dialogs.length, toasts: toasts.length };
    for (const expected of ["Added to favorites", "Already in favorites"]) {
      await openMessageMenu(page, `hi alice ${tag}`);
      await menuItem(page, "📌 Favorite").click();
      await until(() => toasts.at(-1) === expected && toasts.length > before.toasts, `the toast "${expected}"`);
    }
    assert.deepEqual(toasts.slice(before.toasts), ["Added to favorites", "Already in favorites"]);
    assert.equal(dialogs.length, before.dialogs, "no box to dismiss");
  });

  it(
    "jumps from an in-chat search hit to a message more than 300 back and highlights it",
    async () => {
      const { page } = alice;
      const contents = [`the lighthouse-${tag} is where it started`, ...Array.from({ length: 320 }, (_, i) => `filler ${i}`)];
      const { ids } = await serviceCall(env.service, "POST", "/__test/messages", { conversation_id: convId, sender_id: bobId, contents });
      await page.clock.runFor(30_000);
      await msg(page, "filler 319").waitFor();
      assert.equal(await page.locator(`.chat-view [data-msg-id="${ids[0]}"]`).count(), 0, "too old for the first page");

      await page.locator(".chat-view").getByRole("button", { name: "Chat menu" }).click();
      await menuItem(page, "🔍 Search chat history").click();
      await page.locator(".chat-search").getByPlaceholder("Search messages").fill(`lighthouse-${tag}`);
      const hit = page.locator(".chat-search .search-hit");
      await hit.waitFor();
      assert.equal(await hit.count(), 1);
      await hit.click();
      assert.equal(await page.locator(".chat-search").count(), 0);

      const target = page.locator(`.chat-view .msg[data-msg-id="${ids[0]}"]`);
      await page.locator(`.chat-view .msg.highlight[data-msg-id="${ids[0]}"]`).waitFor();
      const [box, list] = await Promise.all([target.boundingBox(), page.locator(".chat-view .chat-body").boundingBox()]);
      assert.ok(
        box.y >= list.y && box.y + box.height <= list.y + list.height,
        `the message ${JSON.stringify(box)} is in view of the list ${JSON.stringify(list)}`,
      );
    },
  );

  // Last: it ends the friendship the other scenarios chat over.
  it(
    "blocks the peer from the chat menu: the chat closes and the peer can no longer write",
    async () => {
      const { page, dialogs } = alice;
      const before = dialogs.length;
      await page.locator(".chat-view").getByRole("button", { name: "Chat menu" }).click();
      await menuItem(page, "Block & remove friend").click();
      await until(
        async () => (await page.locator(".chat-view").count()) === 0,
        `the chat to close (alerts: ${JSON.stringify(dialogs.slice(before))})`,
        10_000,
      );
      assert.deepEqual(dialogs.slice(before), ['Block and remove "Bob Chen"? Private chat will be blocked and the friendship removed.']);

      // The service's notice reaches bob's host, whose next sync drops the friendship.
      const friendsOf = (p) => p.evaluate(() => window.__VORN_IPC__.invoke("local_friends"));
      await until(async () => !(await friendsOf(bob.page)).some((f) => f.username === "alice"), "bob's friend list without alice");
      await sendText(bob.page, `are you there ${tag}`);
      await until(async () => (await composer(bob.page).inputValue()) === `are you there ${tag}`, "the refused text back in the composer");
      assert.equal(await msg(bob.page, `are you there ${tag}`).count(), 0);
    },
  );
});
