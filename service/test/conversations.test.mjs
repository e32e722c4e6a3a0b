import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, chatPair, register, send, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const get = (user, path) => api(svc.base, "GET", path, { token: user.token });
const post = (user, path, body) => api(svc.base, "POST", path, { token: user.token, body });
const conversationOf = async (user, convId) =>
  (await get(user, "/api/conversations")).body.conversations.find((c) => c.id === convId);

describe("starting a one-to-one chat", () => {
  test("both sides get the same conversation, created once", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    assert.equal(typeof convId, "string");
    const again = await post(b, "/api/conversations", { type: "single", member_ids: [a.user.id] });
    assert.equal(again.status, 200);
    assert.equal(again.body.id, convId);
    const list = (await get(a, "/api/conversations")).body.conversations;
    assert.equal(list.filter((c) => c.id === convId).length, 1);
  });

  test("refuses bad member lists", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    const cases = [
      [{ type: "single", member_ids: [a.user.id] }, 400],
      [{ type: "single", member_ids: ["999999"] }, 404],
      [{ type: "single", member_ids: [b.user.id, a.user.id] }, 400],
      [{ type: "single" }, 400],
      [{ type: "channel", member_ids: [b.user.id] }, 400],
    ];
    for (const [body, status] of cases) {
      const res = await post(a, "/api/conversations", body);
      assert.equal(res.status, status, JSON.stringify(body));
      assert.equal(typeof res.body.error, "string");
    }
  });
});

describe("conversation list", () => {
  test("names a chat after the other person and counts unread per user", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const fresh = await conversationOf(a, convId);
    assert.deepEqual(
      { ...fresh, created_at: undefined },
      {
        id: convId, type: "single", name: b.user.nickname, avatar_url: null, unread: 0,
        muted: false, pinned: false, member_count: 2, last_message: null,
        last_message_at: null, created_at: undefined,
      },
    );
    assert.equal((await conversationOf(b, convId)).name, a.user.nickname);

    await send(svc.base, b, convId, { content: "one" });
    const last = (await send(svc.base, b, convId, { content: "two" })).body;
    const seenByA = await conversationOf(a, convId);
    assert.equal(seenByA.unread, 2);
    assert.equal(seenByA.last_message.content, "two");
    assert.equal(seenByA.last_message_at, last.created_at);
    assert.equal((await conversationOf(b, convId)).unread, 0, "own messages are not unread");

    // replying, typing or an explicit read each clear the count
    await send(svc.base, a, convId, { content: "reply" });
    assert.equal((await conversationOf(a, convId)).unread, 0);
    assert.equal((await conversationOf(b, convId)).unread, 1);
    await post(b, `/api/conversations/${convId}/typing`);
    assert.equal((await conversationOf(b, convId)).unread, 0);
    await send(svc.base, a, convId, { content: "more" });
    assert.equal((await conversationOf(b, convId)).unread, 1);
    assert.equal((await post(b, `/api/conversations/${convId}/read`)).status, 200);
    assert.equal((await conversationOf(b, convId)).unread, 0);
  });

  test("a burn-after-reading message is not previewed", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    await send(svc.base, a, convId, { content: "the secret", burn_after_reading: true });
    const preview = (await conversationOf(b, convId)).last_message.content;
    assert.ok(!preview.includes("secret"), preview);
  });

  test("pin and mute are per user and need a boolean", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    for (const [segment, field] of [["pin", "pinned"], ["mute", "muted"]]) {
      assert.equal((await post(a, `/api/conversations/${convId}/${segment}`, { value: true })).status, 200);
      assert.equal((await conversationOf(a, convId))[field], true);
      assert.equal((await conversationOf(b, convId))[field], false);
      assert.equal((await post(a, `/api/conversations/${convId}/${segment}`, { value: false })).status, 200);
      assert.equal((await conversationOf(a, convId))[field], false);
      assert.equal((await post(a, `/api/conversations/${convId}/${segment}`, { value: "yes" })).status, 400);
    }
  });
});

describe("messages", () => {
  test("send answers the stored message with every field", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const first = (await send(svc.base, a, convId, { content: "first" })).body;
    const res = await send(svc.base, b, convId, {
      content: "quoted reply",
      type: "text",
      reply_to_message_id: first.id,
      burn_after_reading: true,
    });
    assert.equal(res.status, 201);
    const m = res.body;
    assert.equal(typeof m.id, "number");
    assert.ok(m.id > first.id, "ids grow");
    assert.deepEqual(
      { ...m, id: 0, created_at: "" },
      {
        id: 0, conversation_id: convId, sender_id: b.user.id, type: "text",
        content: "quoted reply", media_url: null, reply_to_message_id: first.id,
        burn_after_reading: true, created_at: "", edited_at: null, recalled_at: null, burned_at: null,
      },
    );
    assert.ok(!Number.isNaN(Date.parse(m.created_at)));
    // what an outbox resend sends: the first four fields only
    const resend = await api(svc.base, "POST", `/api/conversations/${convId}/messages`, {
      token: a.token,
      body: { content: "queued", type: "text", media_url: null, reply_to_message_id: null },
    });
    assert.equal(resend.status, 201);
    assert.equal(resend.body.burn_after_reading, false);
  });

  test("history is ascending, with and without after_id", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const ids = [];
    for (const [who, text] of [[a, "m1"], [b, "m2"], [a, "m3"], [b, "m4"]]) {
      ids.push((await send(svc.base, who, convId, { content: text })).body.id);
    }
    const all = (await get(b, `/api/conversations/${convId}/messages`)).body.messages;
    assert.deepEqual(all.map((m) => m.id), ids);
    assert.deepEqual(all.map((m) => m.content), ["m1", "m2", "m3", "m4"]);
    const after = (await get(a, `/api/conversations/${convId}/messages?after_id=${ids[1]}`)).body.messages;
    assert.deepEqual(after.map((m) => m.id), ids.slice(2));
    assert.deepEqual((await get(a, `/api/conversations/${convId}/messages?after_id=${ids[3]}`)).body.messages, []);
    assert.equal((await get(a, `/api/conversations/${convId}/messages?after_id=abc`)).status, 400);
  });

  test("refuses malformed messages", async () => {
    const { a, convId } = await chatPair(svc.base);
    const other = await chatPair(svc.base);
    const foreign = (await send(svc.base, other.a, other.convId, {})).body.id;
    const cases = [
      [{ content: 5 }, /content/],
      [{ content: "   " }, /empty/],
      [{ type: "hologram" }, /type/],
      [{ type: "poll", content: "1" }, /poll/], // only creating a poll posts a poll card
      [{ type: "image", media_url: "https://evil.example/x.png" }, /media_url/],
      [{ type: "image", media_url: "@evil.example/x.png" }, /media_url/],
      [{ type: "image", media_url: "/files/../api/friends" }, /media_url/],
      [{ reply_to_message_id: foreign }, /reply_to_message_id/],
      [{ reply_to_message_id: 1.5 }, /reply_to_message_id/],
      [{ burn_after_reading: "yes" }, /burn_after_reading/],
    ];
    for (const [fields, error] of cases) {
      const res = await send(svc.base, a, convId, fields);
      assert.equal(res.status, 400, JSON.stringify(fields));
      assert.match(res.body.error, error);
    }
    const bad = await api(svc.base, "POST", `/api/conversations/${convId}/messages`, {
      token: a.token, raw: "{not json", headers: { "Content-Type": "application/json" },
    });
    assert.equal(bad.status, 400);
  });

  test("a repeat of a client message id is answered with the message already stored", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const first = await send(svc.base, a, convId, { content: "once", client_msg_id: "c-1" });
    assert.equal(first.status, 201);
    // The answer was lost; the resend carries the same id, without the burn flag.
    const again = await send(svc.base, a, convId, { content: "once", client_msg_id: "c-1", burn_after_reading: true });
    assert.equal(again.status, 200);
    assert.deepEqual(again.body, first.body);
    const history = (await get(b, `/api/conversations/${convId}/messages`)).body.messages;
    assert.deepEqual(history.map((m) => m.content), ["once"]);

    // Ids belong to their sender: another member's same id is a message of its own.
    assert.equal((await send(svc.base, b, convId, { content: "mine", client_msg_id: "c-1" })).status, 201);
    // A message without an id, or with a fresh one, is stored every time.
    for (const fields of [{}, {}, { client_msg_id: "c-2" }]) {
      assert.equal((await send(svc.base, a, convId, { content: "again", ...fields })).status, 201);
    }
    assert.equal((await get(b, `/api/conversations/${convId}/messages`)).body.messages.length, 5);

    // An id is not reused for another conversation, and only tokens are accepted as ids.
    const other = await post(a, "/api/conversations", { type: "single", member_ids: [(await register(svc.base, "c")).user.id] });
    const elsewhere = await send(svc.base, a, other.body.id, { content: "once", client_msg_id: "c-1" });
    assert.equal(elsewhere.status, 409);
    assert.equal(typeof elsewhere.body.error, "string");
    for (const id of ["", "has space", "x".repeat(65), 7]) {
      const res = await send(svc.base, a, convId, { client_msg_id: id });
      assert.equal(res.status, 400, JSON.stringify(id));
      assert.match(res.body.error, /client_msg_id/);
    }
  });

  test("media messages carry their uploaded path", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const up = await fetch(`${svc.base}/api/files?kind=image`, {
      method: "POST", headers: { Authorization: `Bearer ${a.token}`, "Content-Type": "image/jpeg" },
      body: Buffer.from("jpeg-bytes"),
    });
    const { url } = await up.json();
    const m = (await send(svc.base, a, convId, { type: "image", content: "[图片]", media_url: url })).body;
    const seen = (await get(b, `/api/conversations/${convId}/messages`)).body.messages.at(-1);
    assert.equal(seen.id, m.id);
    assert.equal(seen.type, "image");
    assert.equal(seen.media_url, url);
  });
});

describe("membership", () => {
  test("an outsider can neither read nor write a conversation", async () => {
    const { a, convId } = await chatPair(svc.base);
    const msg = (await send(svc.base, a, convId, { content: "private" })).body.id;
    const outsider = await register(svc.base, "outsider");
    const attempts = [
      ["GET", `/api/conversations/${convId}/messages`],
      ["GET", `/api/conversations/${convId}/members`],
      ["POST", `/api/conversations/${convId}/messages`, { content: "hi", type: null, media_url: null, reply_to_message_id: null }],
      ["PATCH", `/api/conversations/${convId}/messages/${msg}`, { content: "mine now" }],
      ["POST", `/api/conversations/${convId}/messages/${msg}/recall`],
      ["POST", `/api/conversations/${convId}/messages/${msg}/burn`],
      ["POST", `/api/conversations/${convId}/typing`],
      ["POST", `/api/conversations/${convId}/pin`, { value: true }],
      ["POST", `/api/conversations/${convId}/mute`, { value: true }],
      ["POST", `/api/conversations/${convId}/read`],
    ];
    for (const [method, path, body] of attempts) {
      const res = await api(svc.base, method, path, { token: outsider.token, body });
      assert.equal(res.status, 403, `${method} ${path}`);
      assert.equal(typeof res.body.error, "string");
    }
    assert.equal((await conversationOf(outsider, convId)), undefined);
    const history = (await get(a, `/api/conversations/${convId}/messages`)).body.messages;
    assert.deepEqual(history.map((m) => m.content), ["private"], "nothing changed");
  });

  test("unknown conversations and messages are 404", async () => {
    const { a, convId } = await chatPair(svc.base);
    for (const path of [
      "/api/conversations/99999999/messages",
      "/api/conversations/not-a-number/messages",
    ]) {
      assert.equal((await get(a, path)).status, 404, path);
    }
    const res = await post(a, `/api/conversations/${convId}/messages/99999999/recall`);
    assert.equal(res.status, 404);
  });

  test("members list both people of a one-to-one chat", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const members = (await get(b, `/api/conversations/${convId}/members`)).body.members;
    assert.deepEqual(members.map((m) => m.id).sort(), [a.user.id, b.user.id].sort());
    assert.deepEqual(Object.keys(members[0]).sort(), ["avatar_url", "id", "is_owner", "nickname", "username"]);
  });
});
