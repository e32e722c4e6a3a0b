import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { api, login, startService } from "./helpers.mjs";

/** The demo accounts as service/README.md documents them. */
function documentedAccounts() {
  const readme = fs.readFileSync(
    path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "README.md"), "utf8");
  return [...readme.matchAll(/^\| (\w+) \| (\S+) \| (\S+@\S+) \| (\d+) \|$/gm)]
    .map(([, username, password, email, phone]) => ({ username, password, email, phone }));
}

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

describe("demo data in a fresh database", () => {
  test("every documented account signs in by username, e-mail and phone", async () => {
    const accounts = documentedAccounts();
    assert.ok(accounts.length >= 3, "README lists at least three accounts");
    for (const a of accounts) {
      for (const identifier of [a.username, a.email, a.phone]) {
        const res = await login(svc.base, identifier, a.password);
        assert.equal(res.status, 200, `${identifier}`);
        assert.equal(res.body.user.username, a.username);
      }
    }
  });

  test("alice has friends, a pending request and a history of every kind", async () => {
    const { token } = (await login(svc.base, "alice", "alice123")).body;
    const get = async (p) => (await api(svc.base, "GET", p, { token })).body;
    const friends = (await get("/api/friends")).friends;
    assert.ok(["bob", "carol"].every((u) => friends.some((f) => f.username === u)));
    // The contacts tab files "张三" and "7up" under "#", the rest under their first letter.
    const index = new Set(friends.map((f) => (/^[a-z]/i.test(f.nickname) ? f.nickname[0].toUpperCase() : "#")));
    assert.deepEqual([...index].sort(), ["#", "A", "B", "C", "D", "Z"]);
    assert.ok(friends.some((f) => /^\p{Script=Han}/u.test(f.nickname)), "a Chinese name");
    assert.ok(friends.some((f) => /^[0-9]/.test(f.nickname)), "a name starting with a digit");
    const requests = (await get("/api/friends/requests")).requests;
    assert.deepEqual(requests.map((r) => r.from.username), ["dave"], "one pending request, from dave");
    assert.ok(!friends.some((f) => f.username === "dave"));

    const { conversations } = await get("/api/conversations");
    assert.ok(conversations.some((c) => c.type === "group" && c.member_count >= 3));
    assert.ok(conversations.filter((c) => c.type === "single").length >= 2);
    assert.ok(conversations.some((c) => c.unread > 0));

    const messages = [];
    for (const c of conversations) messages.push(...(await get(`/api/conversations/${c.id}/messages`)).messages);
    const kinds = new Set(messages.map((m) => m.type));
    for (const kind of ["text", "image", "voice", "file", "location", "chain", "chain_item"]) {
      assert.ok(kinds.has(kind), `a ${kind} message`);
    }
    assert.ok(messages.some((m) => m.reply_to_message_id !== null && m.type === "text"), "a quote");
    for (const mark of ["edited_at", "recalled_at", "burned_at"]) {
      assert.ok(messages.some((m) => m[mark] !== null), mark);
    }
    assert.ok(messages.some((m) => m.burn_after_reading && m.burned_at === null), "an unburnt secret");
    for (const m of messages.filter((x) => x.media_url)) {
      const res = await fetch(svc.base + m.media_url);
      assert.equal(res.status, 200, m.media_url);
    }
    for (const c of conversations) {
      const ids = messages.filter((m) => m.conversation_id === c.id).map((m) => m.id);
      assert.deepEqual(ids, [...ids].sort((x, y) => x - y));
    }
  });
});

describe("demo moments", () => {
  test("alice's feed holds her friends' moments with pictures, likes, comments and a reply", async () => {
    const { token } = (await login(svc.base, "alice", "alice123")).body;
    const get = async (p) => (await api(svc.base, "GET", p, { token })).body;
    const { moments } = await get("/api/moments");
    const authors = new Set(moments.map((m) => m.author.username));
    assert.ok(["alice", "bob", "carol", "amy", "zhangsan"].every((u) => authors.has(u)), [...authors].join());
    assert.ok(!authors.has("dave"), "dave is carol's friend, not alice's");
    const counts = new Set(moments.map((m) => m.images.length));
    for (const n of [0, 1, 2, 9]) assert.ok(counts.has(n), `a moment with ${n} images`);
    assert.ok(moments.some((m) => m.liked) && moments.every((m) => m.like_count >= 1));
    for (const path of moments.flatMap((m) => m.images)) {
      assert.equal((await fetch(svc.base + path)).status, 200, path);
    }
    const replies = [];
    for (const m of moments) {
      const { comments } = await get(`/api/moments/${m.id}/comments`);
      assert.equal(comments.length, m.comment_count);
      replies.push(...comments.filter((c) => c.reply_to_username !== ""));
    }
    assert.ok(replies.length >= 2, "replies among the comments");
  });
});

describe("across restarts", () => {
  test("demo data is added once, and a reset database stays empty", async () => {
    const countMessages = async (base) => {
      const { token } = (await login(base, "alice", "alice123")).body;
      const { conversations } = (await api(base, "GET", "/api/conversations", { token })).body;
      let count = 0;
      for (const c of conversations) {
        count += (await api(base, "GET", `/api/conversations/${c.id}/messages`, { token })).body.messages.length;
      }
      return count;
    };
    const before = await countMessages(svc.base);
    await svc.stop();
    svc = await startService({ dbPath: svc.dbPath });
    assert.equal(await countMessages(svc.base), before, "nothing duplicated");

    await api(svc.base, "POST", "/__test/reset");
    await svc.stop();
    svc = await startService({ dbPath: svc.dbPath });
    assert.equal((await login(svc.base, "alice", "alice123")).status, 401);
  });
});
