// The sync loop through vorn-harness against the stand-in service: sign-in state, the sync
// engine, message operations with the outbox, friends, flags, media and a failing service.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe } from "node:test";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { DEAD_SERVICE, Harness, localPath, tempDir } from "../lib/harness.mjs";
import { callService, startStandIn } from "../lib/service.mjs";

const { after, before, it } = withLimit(HARNESS_LIMIT_MS);

// The stand-in with the calls these tests make on it.
async function startService() {
  const standIn = await startStandIn();
  const { origin } = standIn;
  const api = (method, path, options) => callService(origin, method, path, options);
  return {
    origin,
    api,
    login: async (identifier, password) => (await api("POST", "/api/auth/login", { body: { identifier, password } })).body,
    failNext: (rule) => api("POST", "/__test/fail", { body: rule }),
    stop: standIn.stop,
  };
}

// A harness signed in as `session` the way the web UI signs in.
async function signedIn(service, session, flags = []) {
  const tmp = tempDir();
  const h = await Harness.start(tmp.dir, flags, service.origin);
  assert.equal((await h.call("use_user", { uid: session.user.id })).ok, null);
  await h.call("kv_set", { key: "token", value: session.token });
  await h.call("kv_set", { key: "user", value: JSON.stringify(session.user) });
  return { h, tmp, dir: tmp.dir };
}

const notifications = (h) => h.lines.filter((l) => "notification" in l).map((l) => l.notification);
const ok = async (h, cmd, args) => {
  const r = await h.call(cmd, args);
  assert.ok("ok" in r, `${cmd}: ${JSON.stringify(r)}`);
  return r.ok;
};
// A pending record as listed later: its time is taken again when it is returned.
const shape = ({ created_at, ...rest }) => rest;
const until = async (probe, what) => {
  for (let i = 0; i < 200; i++) {
    const v = await probe();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.fail(`timed out waiting for ${what}`);
};

describe("sync loop against the stand-in", () => {
  let service, alice, bob, h, tmp, chat;

  before(async () => {
    service = await startService();
    alice = await service.login("alice", "alice123");
    bob = await service.login("bob", "bob12345");
    ({ h, tmp } = await signedIn(service, alice));
    const convs = (await service.api("GET", "/api/conversations", { token: alice.token })).body.conversations;
    chat = convs.find((c) => c.type === "single" && c.name === bob.user.nickname);
    assert.ok(chat, "demo data has a chat between alice and bob");
  });
  after(async () => {
    assert.equal(await h?.close(), 0);
    tmp?.remove();
    await service?.stop();
  });

  it("without a token nothing is synced or queued", async () => {
    const fresh = tempDir();
    const other = await Harness.start(fresh.dir, [], service.origin);
    try {
      assert.deepEqual(await other.call("sync_all"), { id: 1, err: "未登录" });
      assert.equal((await other.call("send_message", { convId: chat.id, content: "x" })).err, "未登录");
      assert.deepEqual(await ok(other, "local_messages", { convId: chat.id }), []);
      assert.deepEqual(await ok(other, "local_conversations"), []);
    } finally {
      await other.close();
      fresh.remove();
    }
  });

  it("the first run stores everything, fetches media and notifies nobody", async () => {
    assert.equal(await ok(h, "sync_all"), null);
    assert.ok(h.events.some((e) => e.event === "db-updated"));
    assert.deepEqual(notifications(h), []);
    const convs = await ok(h, "local_conversations");
    const remote = (await service.api("GET", "/api/conversations", { token: alice.token })).body.conversations;
    assert.deepEqual(convs.map((c) => c.id).sort(), remote.map((c) => c.id).sort());
    const group = convs.find((c) => c.type === "group");
    assert.ok((await ok(h, "local_conv_members", { convId: group.id })).length >= 3);
    const history = await ok(h, "local_messages", { convId: chat.id });
    assert.ok(history.length > 0 && history.every((m) => m.id > 0));
    assert.ok((await ok(h, "local_friend_requests")).length > 0, "dave's pending request");

    const media = history.find((m) => m.mediaUrl)?.mediaUrl;
    assert.ok(media, "the demo chat holds media");
    const path = await until(() => ok(h, "get_cached_media", { url: media }), "the media download");
    assert.equal(localPath(path), join(tmp.dir, `media-${alice.user.id}`, media.split("/").pop()));
    assert.ok((await ok(h, "media_cache_size")) > 0);
  });

  it("notifies once per chat for others' messages, with the chat's name and the last text", async () => {
    const seen = notifications(h).length;
    const mine = await ok(h, "send_message", { convId: chat.id, content: "from alice" });
    assert.ok(mine.id > 0);
    assert.equal(mine.sender_id, alice.user.id);
    await ok(h, "sync_all");
    assert.equal(notifications(h).length, seen, "own messages raise nothing");

    for (const content of ["one", "two"]) {
      const r = await service.api("POST", `/api/conversations/${chat.id}/messages`, { token: bob.token, body: { content } });
      assert.equal(r.status, 201);
    }
    await ok(h, "sync_all");
    assert.deepEqual(notifications(h).slice(seen), [{ title: `vorn · ${chat.name}`, body: "two" }]);
    const texts = (await ok(h, "local_messages", { convId: chat.id })).map((m) => m.content);
    assert.deepEqual(texts.slice(-3), ["from alice", "one", "two"]);
  });

  it("a cleared chat is not fetched again, later messages are", async () => {
    assert.ok((await ok(h, "clear_conv_history", { convId: chat.id })) > 0);
    await ok(h, "sync_all");
    assert.deepEqual(await ok(h, "local_messages", { convId: chat.id }), []);
    await service.api("POST", `/api/conversations/${chat.id}/messages`, { token: bob.token, body: { content: "after clear" } });
    await ok(h, "sync_all");
    assert.deepEqual((await ok(h, "local_messages", { convId: chat.id })).map((m) => m.content), ["after clear"]);
  });

  it("503 queues the message, the next sync resends it with its burn flag and it arrives once", async () => {
    await service.failNext({ path_prefix: `/api/conversations/${chat.id}/messages`, method: "POST", status: 503 });
    const pending = await ok(h, "send_message", { convId: chat.id, content: "queued", burn: true });
    assert.ok(pending.id < 0);
    assert.equal(pending.burnAfterReading, true);
    assert.deepEqual(shape((await ok(h, "local_messages", { convId: chat.id })).at(-1)), shape(pending));

    await ok(h, "sync_all");
    const now = await ok(h, "local_messages", { convId: chat.id });
    assert.ok(now.every((m) => m.id > 0), "the outbox row is gone");
    const arrived = now.filter((m) => m.content === "queued");
    assert.equal(arrived.length, 1);
    assert.equal(arrived[0].burnAfterReading, true);
  });

  it("400 fails with its status and queues nothing", async () => {
    await service.failNext({ path_prefix: `/api/conversations/${chat.id}/messages`, method: "POST", status: 400 });
    assert.equal((await h.call("send_message", { convId: chat.id, content: "refused" })).err, "发送失败: 400 Bad Request");
    assert.ok((await ok(h, "local_messages", { convId: chat.id })).every((m) => m.content !== "refused"));
  });

  it("recall marks the message and runs a sync", async () => {
    const sent = await ok(h, "send_message", { convId: chat.id, content: "oops" });
    const updates = h.events.length;
    assert.equal(await ok(h, "recall_message", { convId: chat.id, msgId: sent.id }), null);
    assert.ok(h.events.slice(updates).some((e) => e.event === "db-updated"));
    const stored = (await ok(h, "local_messages", { convId: chat.id })).find((m) => m.id === sent.id);
    assert.equal(typeof stored.recalledAt, "string");
    // A refusal carries the service's own text.
    assert.match((await h.call("recall_message", { convId: chat.id, msgId: sent.id + 100000 })).err, /not found/);
  });

  it("edit and typing reach the service", async () => {
    const sent = await ok(h, "send_message", { convId: chat.id, content: "draft" });
    assert.equal(await ok(h, "edit_message", { convId: chat.id, msgId: sent.id, content: "final" }), null);
    const stored = (await ok(h, "local_messages", { convId: chat.id })).find((m) => m.id === sent.id);
    assert.equal(stored.content, "final");
    assert.match(stored.editedAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    const remote = (await service.api("GET", `/api/conversations/${chat.id}/messages?after_id=${sent.id - 1}`, { token: bob.token })).body.messages;
    assert.equal(remote[0].content, "final");
    assert.equal(await ok(h, "send_typing", { convId: chat.id }), null);
  });

  it("only the exact flag word pin pins; others mute", async () => {
    const flag = async (f, value) => {
      assert.equal(await ok(h, "set_conv_flag", { convId: chat.id, flag: f, value }), null);
      const c = (await ok(h, "local_conversations")).find((x) => x.id === chat.id);
      return [c.pinned, c.muted];
    };
    assert.deepEqual(await flag("PIN", true), [false, true]);
    assert.deepEqual(await flag("pinned", false), [false, false]);
    assert.deepEqual(await flag("pin", true), [true, false]);
    const remote = (await service.api("GET", "/api/conversations", { token: alice.token })).body.conversations;
    assert.equal(remote.find((c) => c.id === chat.id).pinned, true);
    await ok(h, "sync_all");
    assert.deepEqual(await flag("pin", false), [false, false]);
  });

  it("ids with / and ? stay one path segment", async () => {
    await service.failNext({ path_prefix: "/api/conversations/a%2Fb%3Fc/messages/5", method: "PATCH", status: 409 });
    assert.equal((await h.call("edit_message", { convId: "a/b?c", msgId: 5, content: "x" })).err, "injected");
  });

  it("accepting a friend request syncs friends and requests", async () => {
    const [request] = await ok(h, "local_friend_requests");
    assert.equal(await ok(h, "respond_friend_request", { reqId: request.id, accept: true }), null);
    assert.deepEqual(await ok(h, "local_friend_requests"), []);
    assert.ok((await ok(h, "local_friends")).some((f) => f.user_id === request.from_uid));
    // The service's own texts come back for refusals.
    assert.equal((await h.call("respond_friend_request", { reqId: request.id, accept: false })).err, "friend request already answered");
    assert.equal((await h.call("send_friend_request", { toUid: request.from_uid, message: "" })).err, "already friends");
  });

  it("after logout nothing goes out: the emptied token counts as signed out", async () => {
    assert.equal(await ok(h, "logout"), null);
    assert.equal(await ok(h, "kv_get", { key: "token" }), "");
    assert.equal((await h.call("sync_all")).err, "未登录");
    assert.equal((await h.call("send_typing", { convId: chat.id })).err, "未登录");
  });
});

describe("a failing service", () => {
  let service, alice, h, tmp, chat;

  before(async () => {
    service = await startService();
    alice = await service.login("alice", "alice123");
    // Resends go at every sync here, however the one before failed.
    ({ h, tmp } = await signedIn(service, alice, ["--outbox-retry-ms", "0"]));
    await ok(h, "sync_all");
    chat = (await ok(h, "local_conversations")).find((c) => c.type === "single");
  });
  after(async () => {
    assert.equal(await h?.close(), 0);
    tmp?.remove();
    await service?.stop();
  });

  it("answering 500 everywhere: syncs fail with their text, messages wait, nothing is lost", async () => {
    // Exactly the requests below: list read, send, typing, then resend and list read.
    await service.failNext({ path_prefix: "/api", status: 500, count: 5 });
    assert.equal((await h.call("sync_all")).err, "GET /api/conversations -> 500 Internal Server Error");
    const pending = await ok(h, "send_message", { convId: chat.id, content: "kept" });
    assert.ok(pending.id < 0);
    assert.equal(await ok(h, "send_typing", { convId: chat.id }), null);
    // The resend and the list read fail again; a 500 uses up none of the row's attempts.
    assert.equal((await h.call("sync_all")).err, "GET /api/conversations -> 500 Internal Server Error");
    const history = await ok(h, "local_messages", { convId: chat.id });
    assert.ok(history.length > 1);
    assert.deepEqual(shape(history.at(-1)), shape(pending));
  });

  it("after 10 refused resends the row stays pending and is never sent again", async () => {
    const marker = "never delivered";
    const group = (await ok(h, "local_conversations")).find((c) => c.type === "group");
    // The send fails and ten resends are refused; an eleventh resend would deliver it.
    await service.failNext({ path_prefix: `/api/conversations/${group.id}/messages`, method: "POST", status: 503, count: 1 });
    await service.failNext({ path_prefix: `/api/conversations/${group.id}/messages`, method: "POST", status: 400, count: 10 });
    const pending = await ok(h, "send_message", { convId: group.id, content: marker });
    for (let i = 0; i < 12; i++) await ok(h, "sync_all");
    const history = await ok(h, "local_messages", { convId: group.id });
    assert.deepEqual(shape(history.at(-1)), shape(pending));
    const remote = (await service.api("GET", `/api/conversations/${group.id}/messages`, { token: alice.token })).body.messages;
    assert.ok(remote.every((m) => m.content !== marker));
    // The earlier row of the other chat went through meanwhile, once.
    const chatRemote = (await service.api("GET", `/api/conversations/${chat.id}/messages`, { token: alice.token })).body.messages;
    assert.equal(chatRemote.filter((m) => m.content === "kept").length, 1);
  });
});

describe("typing with the service down", () => {
  it("succeeds", async () => {
    const tmp = tempDir();
    const h = await Harness.start(tmp.dir, [], DEAD_SERVICE);
    try {
      await h.call("kv_set", { key: "token", value: "t" });
      assert.equal(await ok(h, "send_typing", { convId: "1" }), null);
      const queued = await ok(h, "send_message", { convId: "1", content: "offline" });
      assert.ok(queued.id < 0);
      assert.match((await h.call("edit_message", { convId: "1", msgId: 1, content: "x" })).err, /connect/i);
    } finally {
      await h.close();
      tmp.remove();
    }
  });
});

describe("leaving and deleting conversations against the stand-in", () => {
  let service, alice, bob, h, tmp;

  before(async () => {
    service = await startService();
    alice = await service.login("alice", "alice123");
    bob = await service.login("bob", "bob12345");
    ({ h, tmp } = await signedIn(service, alice));
    await ok(h, "sync_all");
  });
  after(async () => {
    assert.equal(await h?.close(), 0);
    tmp?.remove();
    await service?.stop();
  });

  const listedIds = async () => (await ok(h, "local_conversations")).map((c) => c.id);

  it("a group the user leaves disappears with its messages; favorites stay", async () => {
    const group = (await ok(h, "local_conversations")).find((c) => c.type === "group");
    assert.ok(group, "demo data has a group of alice's");
    const [kept] = await ok(h, "local_messages", { convId: group.id, limit: 1 });
    assert.ok(kept, "the group has messages");
    await ok(h, "add_favorite", { itemType: "message", itemId: kept.id, convId: group.id, snapshot: "{}", senderName: "x" });
    assert.equal(await ok(h, "start_ws"), null);
    // The real-time link must be up before the service pushes the removal.
    const probe = { user_id: alice.user.id, text: JSON.stringify({ type: "typing", data: null }) };
    await until(async () => (await service.api("POST", "/__test/push", { body: probe })).body.delivered > 0, "the real-time link");
    const left = await service.api("POST", `/api/conversations/${group.id}/leave`, { token: alice.token });
    assert.equal(left.status, 200);
    await until(async () => !(await listedIds()).includes(group.id), "the group to leave the list");
    assert.deepEqual(await ok(h, "local_messages", { convId: group.id }), []);
    assert.deepEqual(await ok(h, "local_conv_members", { convId: group.id }), []);
    assert.deepEqual((await ok(h, "get_favorites")).map((f) => f.item_id), [kept.id]);
    await ok(h, "sync_all");
    assert.ok(!(await listedIds()).includes(group.id));
  });

  it("a deleted chat stays deleted until a newer message brings it back with only that", async () => {
    const chat = (await ok(h, "local_conversations")).find((c) => c.type === "single" && c.name === bob.user.nickname);
    assert.equal(await ok(h, "delete_conversation", { convId: chat.id }), null);
    assert.ok(!(await listedIds()).includes(chat.id));
    await ok(h, "sync_all");
    assert.ok(!(await listedIds()).includes(chat.id));
    assert.deepEqual(await ok(h, "local_messages", { convId: chat.id }), []);

    const sent = await service.api("POST", `/api/conversations/${chat.id}/messages`, { token: bob.token, body: { content: "again" } });
    assert.equal(sent.status, 201);
    await ok(h, "sync_all");
    assert.ok((await listedIds()).includes(chat.id));
    assert.deepEqual((await ok(h, "local_messages", { convId: chat.id })).map((m) => m.content), ["again"]);
  });
});
