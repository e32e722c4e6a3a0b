import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import Database from "better-sqlite3";
import { api, openSocket, register, settle, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const get = (user, path) => api(svc.base, "GET", path, { token: user.token });
const post = (user, path, body) => api(svc.base, "POST", path, { token: user.token, body });
const friendIds = async (user) => (await get(user, "/api/friends")).body.friends.map((f) => f.id);
const requests = async (user) => (await get(user, "/api/friends/requests")).body.requests;
const ask = (from, to, message = "hi") =>
  post(from, "/api/friends/requests", { to_user_id: to.user.id, message });

describe("friend requests", () => {
  test("a request is listed for the recipient only; accepting makes both friends", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    const sent = await ask(a, b, "let's be friends");
    assert.equal(sent.status, 201);
    assert.deepEqual(await requests(a), [], "the sender's list holds received requests only");
    const [req] = await requests(b);
    assert.equal(typeof req.id, "number");
    assert.equal(req.message, "let's be friends");
    assert.deepEqual(
      { id: req.from.id, username: req.from.username, nickname: req.from.nickname },
      { id: a.user.id, username: a.user.username, nickname: a.user.nickname },
    );
    assert.ok(!Number.isNaN(Date.parse(req.created_at)));

    assert.equal((await post(a, `/api/friends/requests/${req.id}/accept`)).status, 404, "not the sender");
    assert.equal((await post(b, `/api/friends/requests/${req.id}/accept`)).status, 200);
    assert.deepEqual(await friendIds(a), [b.user.id]);
    assert.deepEqual(await friendIds(b), [a.user.id]);
    assert.deepEqual(await requests(b), []);
    assert.equal((await post(b, `/api/friends/requests/${req.id}/reject`)).status, 409, "already answered");
    const friend = (await get(a, "/api/friends")).body.friends[0];
    assert.deepEqual(Object.keys(friend).sort(), ["avatar_url", "id", "nickname", "remark", "signature", "username"]);
    assert.equal((await ask(a, b)).status, 409, "already friends");
  });

  test("rejecting leaves both without a friendship and holds the sender off for a day, silently", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    await ask(a, b);
    const [req] = await requests(b);
    assert.equal((await post(b, `/api/friends/requests/${req.id}/reject`)).status, 200);
    assert.deepEqual(await requests(b), []);
    assert.deepEqual(await friendIds(a), []);
    assert.deepEqual(await friendIds(b), []);

    const sockB = await openSocket(svc.base, b.token);
    try {
      const again = await ask(a, b);
      assert.equal(again.status, 429);
      assert.match(again.body.error, /declined.*again in (23|24) hours/);
      assert.ok(Number(again.headers.get("retry-after")) > 23 * 3600);
      await settle();
      assert.deepEqual(sockB.frames, [], "no push while refused");
      assert.deepEqual(await requests(b), []);
    } finally {
      await sockB.close();
    }
    // A day later the same sender may ask again.
    const db = new Database(svc.dbPath);
    db.prepare("UPDATE friend_requests SET declined_at = ? WHERE id = ?").run(new Date(Date.now() - 25 * 3600_000).toISOString(), req.id);
    db.close();
    assert.equal((await ask(a, b, "好".repeat(100))).status, 201, "a message of 100 characters");
  });

  test("asking twice keeps one request; asking each other makes friends", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    const first = await ask(a, b, "first");
    const second = await ask(a, b, "second");
    assert.equal(second.body.id, first.body.id);
    const listed = await requests(b);
    assert.equal(listed.length, 1);
    assert.equal(listed[0].message, "second");
    const back = await ask(b, a);
    assert.equal(back.status, 200);
    assert.equal(back.body.status, "accepted");
    assert.deepEqual(await friendIds(a), [b.user.id]);
    assert.deepEqual(await requests(b), []);
  });

  test("refuses requests to nobody, to oneself and malformed ones", async () => {
    const a = await register(svc.base);
    const cases = [
      [{ to_user_id: a.user.id, message: "" }, 400],
      [{ to_user_id: "99999999", message: "" }, 404],
      [{ to_user_id: "x/../1", message: "" }, 404],
      [{ message: "" }, 400],
      [{ to_user_id: "1", message: 7 }, 400],
      [{ to_user_id: "1", message: "好".repeat(101) }, 400],
    ];
    for (const [body, status] of cases) {
      assert.equal((await post(a, "/api/friends/requests", body)).status, status, JSON.stringify(body));
    }
    assert.equal((await post(a, "/api/friends/requests/99999999/accept")).status, 404);
    assert.equal((await post(a, "/api/friends/requests/abc/reject")).status, 404);
  });
});
