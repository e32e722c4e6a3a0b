import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, befriend, openSocket, register, settle, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const call = (user, method, path, body) => api(svc.base, method, path, { token: user.token, body });
const get = (user, path) => call(user, "GET", path);
const post = (user, path, body) => call(user, "POST", path, body);
const users = (n) => Promise.all(Array.from({ length: n }, () => register(svc.base, "m")));
const upload = async (user, kind = "image") =>
  (await api(svc.base, "POST", `/api/files?kind=${kind}`, { token: user.token, raw: Buffer.from("\x89PNG fake"), headers: { "Content-Type": "image/png" } })).body.url;
const publish = (user, body) => post(user, "/api/moments", body);
const feed = async (user, query = "") => (await get(user, `/api/moments?${query}`)).body;

describe("who sees a moment", () => {
  test("the author and the author's friends; strangers and blocked users see nothing", async () => {
    const [a, friend, stranger, blocked, blocker] = await users(5);
    for (const u of [friend, blocked, blocker]) await befriend(svc.base, a, u);
    const images = [await upload(a), await upload(a)];
    const res = await publish(a, { content: " Sunset walk ", image_urls: images });
    assert.equal(res.status, 201, res.text);
    const id = res.body.id;
    await post(a, `/api/blocks/${blocked.user.id}`);
    await post(blocker, `/api/blocks/${a.user.id}`);

    const shown = (await feed(friend)).moments.find((m) => m.id === id);
    assert.deepEqual({ ...shown, created_at: typeof shown.created_at }, {
      id, author: { id: a.user.id, username: a.user.username, nickname: a.user.nickname, avatar_url: null },
      content: "Sunset walk", images, created_at: "string", liked: false, like_count: 0, comment_count: 0,
    });
    assert.ok((await feed(a, "mine=true")).moments.some((m) => m.id === id));
    for (const outsider of [stranger, blocked, blocker]) {
      assert.deepEqual(await feed(outsider), { moments: [], has_more: false });
      assert.deepEqual((await feed(outsider, `author=${a.user.id}`)).moments, []);
      for (const [method, path] of [["GET", `/api/moments/${id}/comments`], ["POST", `/api/moments/${id}/like`], ["POST", `/api/moments/${id}/comments`]]) {
        assert.equal((await call(outsider, method, path, method === "GET" ? undefined : { content: "hi" })).status, 404, `${method} ${path}`);
      }
    }
  });

  test("pages of ten, newest first, with before_id, mine and author", async () => {
    const [a, b] = await users(2);
    await befriend(svc.base, a, b);
    const ids = [];
    for (let i = 0; i < 12; i++) ids.push((await publish(a, { content: `a${i}` })).body.id);
    const own = (await publish(b, { content: "b's own" })).body.id;

    const first = await feed(b);
    assert.deepEqual(first.moments.map((m) => m.id), [own, ...ids.slice(2).reverse()].slice(0, 10));
    assert.equal(first.has_more, true);
    const rest = await feed(b, `before_id=${first.moments.at(-1).id}`);
    assert.deepEqual(rest.moments.map((m) => m.id), ids.slice(0, 3).reverse());
    assert.equal(rest.has_more, false);
    assert.deepEqual((await feed(b, "mine=true")).moments.map((m) => m.id), [own]);
    assert.equal((await feed(b, `author=${a.user.id}`)).moments.length, 10);
    assert.deepEqual((await feed(b, `author=${a.user.id}&mine=true`)).moments, [], "both filters apply");

    for (const [query, status] of [["before_id=x", 400], ["author=me", 400], ["author=999999999", 404], ["mine=maybe", 400]]) {
      assert.equal((await get(b, `/api/moments?${query}`)).status, status, query);
    }
  });
});

describe("publishing", () => {
  test("text, up to nine uploaded images, or both", async () => {
    const [a] = await users(1);
    const image = await upload(a);
    const voice = await upload(a, "voice");
    const nine = await Promise.all(Array.from({ length: 9 }, () => upload(a)));
    assert.equal((await publish(a, { content: "", image_urls: nine })).status, 201, "images without text");
    const bad = [
      { content: "", image_urls: [] },
      { content: "   " },
      { content: "x".repeat(2001) },
      { content: "ten", image_urls: [...nine, image] },
      { content: "outside", image_urls: ["https://elsewhere.example/a.png"] },
      { content: "escape", image_urls: ["/files/../secret"] },
      { content: "missing", image_urls: ["/files/nothing-here.png"] },
      { content: "voice", image_urls: [voice] },
      { content: "shape", image_urls: image },
    ];
    for (const body of bad) {
      const res = await publish(a, body);
      assert.equal(res.status, 400, JSON.stringify(body).slice(0, 80));
      assert.equal(typeof res.body.error, "string");
    }
    assert.equal((await feed(a, "mine=true")).moments.length, 1);
  });
});

describe("likes and comments", () => {
  test("a like counts once per user; without a body it flips", async () => {
    const [a, b, c] = await users(3);
    await befriend(svc.base, a, b);
    await befriend(svc.base, a, c);
    await befriend(svc.base, b, c); // each sees the other's like
    const id = (await publish(a, { content: "like me" })).body.id;
    const like = (u, body) => post(u, `/api/moments/${id}/like`, body);
    assert.deepEqual((await like(b)).body, { liked: true, like_count: 1 });
    assert.deepEqual((await like(b)).body, { liked: false, like_count: 0 });
    assert.deepEqual((await like(b, { liked: true })).body, { liked: true, like_count: 1 });
    assert.deepEqual((await like(b, { liked: true })).body, { liked: true, like_count: 1 });
    assert.deepEqual((await like(c)).body, { liked: true, like_count: 2 });
    const seen = (u) => feed(u).then((f) => f.moments.find((m) => m.id === id));
    assert.equal((await seen(b)).liked, true);
    assert.equal((await seen(a)).liked, false);
    assert.equal((await seen(a)).like_count, 2);
  });

  test("comments and replies within one moment", async () => {
    const [a, b] = await users(2);
    await befriend(svc.base, a, b);
    const id = (await publish(a, { content: "comment here" })).body.id;
    const other = (await publish(a, { content: "another" })).body.id;
    const comment = (u, m, body) => post(u, `/api/moments/${m}/comments`, body);

    const first = await comment(b, id, { content: " Nice! ", reply_to_comment_id: null });
    assert.equal(first.status, 201);
    const reply = await comment(a, id, { content: "Thanks", reply_to_comment_id: first.body.id });
    assert.equal(reply.body.reply_to_username, b.user.username);
    for (const body of [{ content: "", reply_to_comment_id: null }, { content: "x", reply_to_comment_id: "1" }, { content: "x".repeat(501) }]) {
      assert.equal((await comment(b, id, body)).status, 400, JSON.stringify(body).slice(0, 60));
    }
    assert.equal((await comment(b, other, { content: "wrong place", reply_to_comment_id: first.body.id })).status, 400);

    const { comments } = (await get(b, `/api/moments/${id}/comments`)).body;
    assert.deepEqual(comments.map((c) => [c.author.id, c.content, c.reply_to_username]), [
      [b.user.id, "Nice!", ""], [a.user.id, "Thanks", b.user.username],
    ]);
    assert.equal((await feed(b)).moments.find((m) => m.id === id).comment_count, 2);
  });

  test("delete rights: one's own moment or comment, and the moment's author clears comments under it", async () => {
    const [a, b, c, stranger] = await users(4);
    await befriend(svc.base, a, b);
    await befriend(svc.base, a, c);
    await befriend(svc.base, b, c); // c sees b's comment
    const id = (await publish(a, { content: "mine" })).body.id;
    const byB = (await post(b, `/api/moments/${id}/comments`, { content: "from b" })).body.id;
    const byC = (await post(c, `/api/moments/${id}/comments`, { content: "from c" })).body.id;
    const del = (u, path) => call(u, "DELETE", path);

    assert.equal((await del(c, `/api/moments/comments/${byB}`)).status, 403, "another commenter");
    assert.equal((await del(stranger, `/api/moments/comments/${byB}`)).status, 404, "cannot see it at all");
    assert.equal((await del(b, `/api/moments/comments/${byB}`)).status, 200, "one's own comment");
    assert.equal((await del(a, `/api/moments/comments/${byC}`)).status, 200, "under one's own moment");
    assert.equal((await del(a, `/api/moments/comments/${byC}`)).status, 404);
    assert.deepEqual((await get(a, `/api/moments/${id}/comments`)).body.comments, []);

    assert.equal((await del(b, `/api/moments/${id}`)).status, 403);
    assert.equal((await del(stranger, `/api/moments/${id}`)).status, 404);
    assert.equal((await del(a, `/api/moments/${id}`)).status, 200);
    assert.equal((await get(b, `/api/moments/${id}/comments`)).status, 404);
  });

  test("changes are pushed to the author's friends only", async () => {
    const [a, b, stranger] = await users(3);
    await befriend(svc.base, a, b);
    const [sb, ss] = [await openSocket(svc.base, b.token), await openSocket(svc.base, stranger.token)];
    try {
      const id = (await publish(a, { content: "news" })).body.id;
      await sb.next((f) => f.type === "moment_new" && f.data.moment_id === id);
      await post(b, `/api/moments/${id}/like`);
      await sb.next((f) => f.type === "moment_updated" && f.data.moment_id === id);
      await call(a, "DELETE", `/api/moments/${id}`);
      await sb.next((f) => f.type === "moment_deleted" && f.data.moment_id === id);
      await settle();
      assert.deepEqual(ss.frames, []);
    } finally {
      await Promise.all([sb.close(), ss.close()]);
    }
  });
});

describe("whose comments and likes a viewer sees", () => {
  test("the author's, one's own and one's friends', never across a block; replies to the unseen are refused", async () => {
    // a posts; v, f, s and x are a's friends; v and f are friends; v has blocked x; s is a stranger to v.
    const [a, v, f, s, x] = await users(5);
    for (const u of [v, f, s, x]) await befriend(svc.base, a, u);
    await befriend(svc.base, v, f);
    await befriend(svc.base, v, x);
    await post(v, `/api/blocks/${x.user.id}`);
    const id = (await publish(a, { content: "weekend" })).body.id;
    const comment = async (u, content, reply_to_comment_id = null) =>
      (await post(u, `/api/moments/${id}/comments`, { content, reply_to_comment_id })).body.id;
    const byF = await comment(f, "f");
    const byS = await comment(s, "s");
    const byX = await comment(x, "x");
    const byV = await comment(v, "v");
    await comment(a, "a to s", byS); // names s, whom v does not know
    await comment(a, "a");
    for (const u of [f, s, x, v]) await post(u, `/api/moments/${id}/like`);

    const views = [
      [a, ["f", "s", "x", "v", "a to s", "a"], 4],
      [v, ["f", "v", "a"], 2],
      [f, ["f", "v", "a"], 2],
      [s, ["s", "a to s", "a"], 1],
      [x, ["x", "a"], 1],
    ];
    for (const [u, comments, likes] of views) {
      const shown = (await get(u, `/api/moments/${id}/comments`)).body.comments.map((c) => c.content);
      assert.deepEqual(shown, comments, u.user.username);
      const card = (await feed(u)).moments.find((m) => m.id === id);
      assert.deepEqual([card.comment_count, card.like_count], [comments.length, likes], u.user.username);
    }
    assert.equal((await post(v, `/api/moments/${id}/like`, { liked: true })).body.like_count, 2, "the like answer counts the same way");

    const replies = [[x, byV], [v, byX], [v, byS]];
    for (const [u, target] of replies) {
      const res = await post(u, `/api/moments/${id}/comments`, { content: "re", reply_to_comment_id: target });
      assert.equal(res.status, 400, `${u.user.username} -> ${target}`);
    }
    assert.ok(await comment(v, "re f", byF), "a friend's comment can be answered");
    assert.equal((await call(v, "DELETE", `/api/moments/comments/${byX}`)).status, 404, "an unseen comment reads as missing");

    // Once a and f are no longer friends, f's comment and like leave a's moment for everyone
    // else, and so does v's reply naming f.
    await call(a, "DELETE", `/api/friends/${f.user.id}`);
    assert.deepEqual((await get(v, `/api/moments/${id}/comments`)).body.comments.map((c) => c.content), ["v", "a"]);
    assert.equal((await feed(v)).moments.find((m) => m.id === id).like_count, 1);
  });
});
