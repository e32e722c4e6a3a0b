import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, chatPair, login, openSocket, register, send, settle, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const get = (user, path) => api(svc.base, "GET", path, { token: user.token });
const post = (user, path, body) => api(svc.base, "POST", path, { token: user.token, body });
const block = (user, uid) => api(svc.base, "POST", `/api/blocks/${uid}`, { token: user.token });
const unblock = (user, uid) => api(svc.base, "DELETE", `/api/blocks/${uid}`, { token: user.token });
const unfriend = (user, uid) => api(svc.base, "DELETE", `/api/friends/${uid}`, { token: user.token });
const friendIds = async (user) => (await get(user, "/api/friends")).body.friends.map((f) => f.id);
const ask = (from, to) => post(from, "/api/friends/requests", { to_user_id: to.user.id, message: "" });
const openChat = (from, to) => post(from, "/api/conversations", { type: "single", member_ids: [to.user.id] });

async function befriend(a, b) {
  const { body } = await ask(a, b);
  assert.equal((await post(b, `/api/friends/requests/${body.id}/accept`)).status, 200);
}

/** Everything private between the two, from the side of `from`: each answer's status. */
async function privateChat(from, to, convId) {
  return {
    message: (await send(svc.base, from, convId, { content: "still there?" })).status,
    typing: (await post(from, `/api/conversations/${convId}/typing`)).status,
    newChat: (await openChat(from, to)).status,
    request: (await ask(from, to)).status,
  };
}

const SHUT = { message: 403, typing: 403, newChat: 403, request: 403 };

describe("blocks", () => {
  test("blocking a friend ends the friendship and shuts private chat both ways until lifted", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    await befriend(a, b);
    const before = await send(svc.base, b, convId, { content: "before the block" });

    const res = await block(a, b.user.id);
    assert.equal(res.status, 200);
    assert.deepEqual(res.body, { was_friend: true });
    assert.deepEqual(await friendIds(a), []);
    assert.deepEqual(await friendIds(b), []);
    assert.deepEqual(await privateChat(a, b, convId), SHUT, "the blocker");
    assert.deepEqual(await privateChat(b, a, convId), SHUT, "the blocked");
    const refused = await send(svc.base, b, convId, { content: "hello?" });
    assert.match(refused.body.error, /\S/);
    // The history stays readable, and nothing sent during the block reached it.
    const history = (await get(a, `/api/conversations/${convId}/messages`)).body.messages;
    assert.deepEqual(history.map((m) => m.id), [before.body.id]);

    assert.deepEqual((await block(a, b.user.id)).body, { was_friend: false }, "blocking again");

    // Each side's block is its own: lifting one leaves the other in force.
    assert.equal((await block(b, a.user.id)).status, 200);
    const lifted = await unblock(a, b.user.id);
    assert.equal(lifted.status, 200);
    assert.deepEqual(lifted.body, {});
    assert.deepEqual(await privateChat(a, b, convId), SHUT);
    assert.equal((await unblock(b, a.user.id)).status, 200);

    assert.deepEqual(await friendIds(a), [], "lifting a block does not restore the friendship");
    assert.equal((await send(svc.base, a, convId, { content: "made up" })).status, 201);
    assert.equal((await openChat(b, a)).status, 200);
    assert.equal((await ask(b, a)).status, 201);
  });

  test("a request pending from before the block cannot be accepted; non-friends block with was_friend false", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    const { body: req } = await ask(a, b);
    assert.deepEqual((await block(b, a.user.id)).body, { was_friend: false });
    assert.deepEqual((await get(b, "/api/friends/requests")).body.requests, []);
    assert.notEqual((await post(b, `/api/friends/requests/${req.id}/accept`)).status, 200);
    assert.deepEqual(await friendIds(b), []);
    // Creating a chat that never existed is refused too, and none is made.
    assert.equal((await openChat(a, b)).status, 403);
    assert.deepEqual((await get(a, "/api/conversations")).body.conversations, []);
  });

  test("a block shuts only the one-to-one chat, not a group both are in", async () => {
    // The demo data's group holds alice, bob and carol; bob and carol are friends.
    const bob = (await login(svc.base, "bob", "bob12345")).body;
    const carol = (await login(svc.base, "carol", "carol123")).body;
    const convs = (await get(bob, "/api/conversations")).body.conversations;
    const group = convs.find((c) => c.type === "group");
    const withCarol = convs.find((c) => c.type === "single" && c.name === carol.user.nickname);
    assert.ok(group && withCarol);
    assert.deepEqual((await block(bob, carol.user.id)).body, { was_friend: true });
    assert.equal((await send(svc.base, carol, group.id, { content: "group still works" })).status, 201);
    assert.equal((await send(svc.base, carol, withCarol.id, { content: "private" })).status, 403);
  });

  test("the blocker's devices and the former friend are told; no one else is", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    const outsider = await register(svc.base);
    await befriend(a, b);
    const [sa, sb, so] = await Promise.all([a, b, outsider].map((u) => openSocket(svc.base, u.token)));
    try {
      await block(a, b.user.id);
      const mine = await sa.next((f) => f.type === "user_blocked");
      assert.deepEqual(mine.data, { user_id: b.user.id, was_friend: true });
      const theirs = await sb.next((f) => f.type === "friend_removed");
      assert.deepEqual(theirs.data, { user_id: a.user.id });
      await unblock(a, b.user.id);
      await sa.next((f) => f.type === "user_unblocked" && f.data.user_id === b.user.id);
      await settle();
      assert.equal(sb.frames.length, 1, "the blocked side hears nothing of the lifting");
      assert.deepEqual(so.frames, []);
    } finally {
      await Promise.all([sa, sb, so].map((s) => s.close()));
    }
  });

  test("refuses blocking oneself, unknown users and callers without a sign-in", async () => {
    const a = await register(svc.base);
    const cases = [
      [a.user.id, 400],
      ["99999999", 404],
      ["abc", 404],
      ["0", 404],
    ];
    for (const [uid, status] of cases) {
      for (const call of [block, unblock]) {
        const res = await call(a, uid);
        assert.equal(res.status, status, `${call.name} ${uid}`);
        assert.match(res.body.error, /\S/);
      }
    }
    assert.equal((await api(svc.base, "POST", `/api/blocks/${a.user.id}`)).status, 401);
    assert.equal((await api(svc.base, "DELETE", `/api/blocks/${a.user.id}`)).status, 401);
  });

  test("the block list holds the caller's own blocks only, as friend entries without a remark", async () => {
    const [a, b, c] = await Promise.all([1, 2, 3].map(() => register(svc.base)));
    await befriend(a, b);
    await block(a, b.user.id);
    await block(c, a.user.id);
    const { blocks } = (await get(a, "/api/blocks")).body;
    assert.deepEqual(blocks, [{ id: b.user.id, username: b.user.username, nickname: b.user.nickname, avatar_url: null, signature: "" }]);
    assert.deepEqual((await get(b, "/api/blocks")).body, { blocks: [] }, "being blocked is not listed");
    await unblock(a, b.user.id);
    assert.deepEqual((await get(a, "/api/blocks")).body, { blocks: [] });
    assert.equal((await get({}, "/api/blocks")).status, 401);
  });
});

describe("removing a friend", () => {
  test("ends the friendship both ways without a block; both sides and the caller's other sessions are told", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    const outsider = await register(svc.base);
    await befriend(a, b);
    const convId = (await openChat(a, b)).body.id;
    const aElsewhere = (await login(svc.base, a.user.username, a.password)).body;
    const [sa, sb, so] = await Promise.all([aElsewhere, b, outsider].map((u) => openSocket(svc.base, u.token)));
    try {
      const res = await unfriend(a, b.user.id);
      assert.deepEqual([res.status, res.body], [200, {}]);
      assert.deepEqual((await sb.next((f) => f.type === "friend_removed")).data, { user_id: a.user.id });
      assert.deepEqual((await sa.next((f) => f.type === "friend_removed")).data, { user_id: b.user.id });
      await settle();
      assert.deepEqual(so.frames, []);
    } finally {
      await Promise.all([sa, sb, so].map((s) => s.close()));
    }
    assert.deepEqual([await friendIds(a), await friendIds(b)], [[], []]);
    assert.deepEqual((await get(a, "/api/blocks")).body.blocks, [], "no block was made");
    assert.equal((await send(svc.base, b, convId, { content: "still talking" })).status, 201, "their chat stays open");
    assert.equal((await ask(b, a)).status, 201, "either may ask again");
    for (const [uid, status] of [[b.user.id, 404], [outsider.user.id, 404], ["99999999", 404], ["abc", 404]]) {
      const again = await unfriend(a, uid);
      assert.equal(again.status, status, String(uid));
      assert.match(again.body.error, /not friends|not found/);
    }
  });
});
