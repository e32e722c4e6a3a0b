import assert from "node:assert/strict";
import Database from "better-sqlite3";
import { after, before, describe, test } from "node:test";
import { api, login, register, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const get = (user, path) => api(svc.base, "GET", path, { token: user.token });
const post = (user, path, body) => api(svc.base, "POST", path, { token: user.token, body });
const block = (user, other) => post(user, `/api/blocks/${other.user.id}`);
const byPhone = (user, phone) => post(user, "/api/users/by-phone", { phone });
const profile = (user, id) => get(user, `/api/users/${id}`);
const setRemark = (user, other, remark) =>
  api(svc.base, "PATCH", `/api/friends/${other.user.id}/remark`, { token: user.token, body: { remark } });
const friendsOf = async (user) => (await get(user, "/api/friends")).body.friends;

async function search(user, q) {
  const res = await get(user, `/api/users/search?q=${encodeURIComponent(q)}`);
  assert.equal(res.status, 200, q);
  return res.body.users;
}

const CARD_KEYS = ["avatar_url", "gender", "id", "nickname", "region", "signature", "username"];

/** Columns no endpoint sets (nickname, phone), and users in bulk, go straight into the database. */
function withDb(work) {
  const db = new Database(svc.dbPath);
  try {
    return work(db);
  } finally {
    db.close();
  }
}
const setColumn = (user, column, value) =>
  withDb((db) => db.prepare(`UPDATE users SET ${column} = ? WHERE id = ?`).run(value, Number(user.user.id)));

async function befriend(a, b) {
  const { body } = await post(a, "/api/friends/requests", { to_user_id: b.user.id, message: "" });
  assert.equal((await post(b, `/api/friends/requests/${body.id}/accept`)).status, 200);
}

describe("user search", () => {
  test("matches username or nickname as plain text, ignoring case", async () => {
    const viewer = await register(svc.base, "viewer");
    const mole = await register(svc.base, "mole");
    const pct = await register(svc.base, "pct");
    setColumn(mole, "nickname", "Quokka Hunter");
    setColumn(pct, "nickname", "100%_sure");
    const cases = [
      ["QUOKKA", [mole.user.username], "nickname, other case"],
      ["  quokka hunter ", [mole.user.username], "trimmed"],
      ["MOLE", [mole.user.username], "username, other case"],
      ["张", ["zhangsan"], "a Chinese nickname"],
      ["%", [pct.user.username], "% is an ordinary character"],
      ["_", [pct.user.username], "_ is an ordinary character"],
      ["q%a", [], "% matches nothing but itself"],
      ["m_le", [], "_ matches nothing but itself"],
      ["", [], "empty"],
      ["   ", [], "blank"],
      [viewer.user.username, [], "never the searcher"],
    ];
    for (const [q, expected, why] of cases) {
      const users = await search(viewer, q);
      assert.deepEqual(users.map((u) => u.username), expected, `${JSON.stringify(q)}: ${why}`);
    }
    const [hit] = await search(viewer, "quokka");
    assert.deepEqual(Object.keys(hit).sort(), CARD_KEYS);
    assert.deepEqual(
      { id: hit.id, nickname: hit.nickname },
      { id: mole.user.id, nickname: "Quokka Hunter" },
    );
    assert.deepEqual(await search(viewer, ""), [], "missing q answers an empty list too");
    assert.deepEqual((await get(viewer, "/api/users/search")).body, { users: [] });
  });

  test("answers at most 20, a whole-name match first", async () => {
    const viewer = await register(svc.base, "viewer");
    withDb((db) => {
      const insert = db.prepare(
        "INSERT INTO users (username, password_hash, nickname, created_at) VALUES (?, 'x', ?, '2025-01-01T00:00:00.000Z')",
      );
      for (let i = 10; i < 35; i++) insert.run(`crowd${i}`, `Crowd ${i}`);
      insert.run("zzlast", "crowd"); // last by username, but its nickname is the whole text
    });
    const users = await search(viewer, "Crowd");
    assert.equal(users.length, 20);
    assert.equal(users[0].username, "zzlast");
    assert.deepEqual(users.slice(1, 3).map((u) => u.username), ["crowd10", "crowd11"]);
  });
});

describe("blocks hide users from lookups and profiles", () => {
  test("either side of a block is neither found nor shown to the other; others still see both", async () => {
    const viewer = await register(svc.base, "viewer");
    const blocker = await register(svc.base, "blocker");
    const blocked = await register(svc.base, "blocked");
    const third = await register(svc.base, "third");
    const phones = { blocker: "13955500001", blocked: "13955500002", viewer: "13955500003" };
    for (const [user, name] of [[blocker, "blocker"], [blocked, "blocked"], [viewer, "viewer"]]) {
      setColumn(user, "nickname", `Wombat ${name}`);
      setColumn(user, "phone", phones[name]);
    }
    await block(blocker, viewer);
    await block(viewer, blocked);

    const seenBy = async (user, other, name) => ({
      search: (await search(user, `wombat ${name}`)).length,
      phone: (await byPhone(user, phones[name])).body.user !== undefined,
      profile: (await profile(user, other.user.id)).status,
    });
    const HIDDEN = { search: 0, phone: false, profile: 404 };
    const SHOWN = { search: 1, phone: true, profile: 200 };
    assert.deepEqual(await seenBy(viewer, blocker, "blocker"), HIDDEN, "the one who blocked the viewer");
    assert.deepEqual(await seenBy(blocker, viewer, "viewer"), HIDDEN, "the blocker looking at whom they blocked");
    assert.deepEqual(await seenBy(viewer, blocked, "blocked"), HIDDEN, "whom the viewer blocked");
    assert.deepEqual(await seenBy(blocked, viewer, "viewer"), HIDDEN, "the blocked looking at the blocker");
    assert.deepEqual(await seenBy(third, blocker, "blocker"), SHOWN);
    assert.deepEqual(await seenBy(third, viewer, "viewer"), SHOWN);
    assert.deepEqual((await profile(viewer, blocker.user.id)).body, { error: "user not found" });
  });
});

describe("phone lookup", () => {
  test("finds the exact number only, never oneself", async () => {
    const viewer = await register(svc.base, "viewer");
    const target = await register(svc.base, "target");
    setColumn(target, "phone", "13912345678");
    setColumn(viewer, "phone", "13912345679");
    const cases = [
      ["13912345678", target.user.username],
      [" 13912345678\t", target.user.username],
      ["1391234567", undefined],
      ["139123456789", undefined],
      ["1391234567_", undefined],
      ["", undefined],
      ["13912345679", undefined], // the viewer's own
    ];
    for (const [phone, expected] of cases) {
      const res = await byPhone(viewer, phone);
      assert.equal(res.status, 200, phone);
      assert.equal(res.body.user?.username, expected, JSON.stringify(phone));
      if (expected === undefined) assert.deepEqual(res.body, {}, JSON.stringify(phone));
    }
    const found = (await byPhone(viewer, "13912345678")).body.user;
    assert.deepEqual(Object.keys(found).sort(), CARD_KEYS);
    const refused = await post(viewer, "/api/users/by-phone", {});
    assert.equal(refused.status, 400);
    assert.equal(refused.body.error, "phone must be a string");
  });
});

describe("profile", () => {
  test("shows the viewer's own remark, friend_since between friends only and is_self", async () => {
    const a = await register(svc.base, "a");
    const b = await register(svc.base, "b");
    const c = await register(svc.base, "c");
    await befriend(a, b);
    assert.equal((await setRemark(a, b, "Bee")).status, 200);

    const ab = (await profile(a, b.user.id)).body;
    assert.deepEqual(Object.keys(ab).sort(), [...CARD_KEYS, "friend_since", "is_self", "remark"].sort());
    assert.deepEqual(
      { id: ab.id, username: ab.username, remark: ab.remark, is_self: ab.is_self },
      { id: b.user.id, username: b.user.username, remark: "Bee", is_self: false },
    );
    assert.ok(!Number.isNaN(Date.parse(ab.friend_since)));

    const ba = (await profile(b, a.user.id)).body;
    assert.equal(ba.remark, "", "a's remark is a's alone");
    assert.equal(ba.friend_since, ab.friend_since);

    const ac = (await profile(a, c.user.id)).body;
    assert.deepEqual({ remark: ac.remark, friend_since: ac.friend_since, is_self: ac.is_self }, { remark: "", friend_since: null, is_self: false });
    const own = (await profile(a, a.user.id)).body;
    assert.deepEqual({ id: own.id, is_self: own.is_self, friend_since: own.friend_since }, { id: a.user.id, is_self: true, friend_since: null });

    for (const id of ["99999999", "abc", "0"]) {
      const res = await profile(a, id);
      assert.equal(res.status, 404, id);
      assert.equal(res.body.error, "user not found");
    }
  });

  test("no answer of these endpoints carries another user's phone number or e-mail address", async () => {
    const alice = (await login(svc.base, "alice", "alice123")).body;
    const bob = (await login(svc.base, "bob", "bob12345")).body;
    const answers = {
      search: await get(alice, "/api/users/search?q=o"),
      phone: await byPhone(alice, "13800000002"),
      profile: await profile(alice, bob.user.id),
      friends: await get(alice, "/api/friends"),
    };
    assert.equal(answers.phone.body.user.username, "bob");
    assert.ok(answers.search.body.users.length > 3);
    for (const [name, res] of Object.entries(answers)) {
      assert.equal(res.status, 200, name);
      assert.doesNotMatch(res.text, /"(phone|email)"|138000000\d\d|@vorn\.example/, name);
    }
  });
});

describe("remarks", () => {
  test("are kept per viewer and reach that viewer's friend list only", async () => {
    const a = await register(svc.base, "a");
    const b = await register(svc.base, "b");
    const c = await register(svc.base, "c");
    await befriend(a, b);
    await befriend(b, c);

    const saved = await setRemark(a, b, "  Bee  ");
    assert.equal(saved.status, 200);
    assert.deepEqual(saved.body, { remark: "Bee" });
    assert.deepEqual((await setRemark(b, a, "Ace")).body, { remark: "Ace" });
    assert.deepEqual((await setRemark(c, b, "Builder")).body, { remark: "Builder" });

    const remarks = async (user) => Object.fromEntries((await friendsOf(user)).map((f) => [f.id, f.remark]));
    assert.deepEqual(await remarks(a), { [b.user.id]: "Bee" });
    assert.deepEqual(await remarks(b), { [a.user.id]: "Ace", [c.user.id]: null });
    assert.deepEqual(await remarks(c), { [b.user.id]: "Builder" });
    assert.equal((await profile(c, b.user.id)).body.remark, "Builder");

    assert.deepEqual((await setRemark(a, b, "")).body, { remark: "" }, "an empty remark clears it");
    assert.deepEqual(await remarks(a), { [b.user.id]: null });
    assert.equal((await profile(a, b.user.id)).body.remark, "");
  });

  test("only for a friend, at most 60 characters", async () => {
    const a = await register(svc.base, "a");
    const b = await register(svc.base, "b");
    const stranger = await register(svc.base, "s");
    await befriend(a, b);
    const nobody = { user: { id: "99999999" } };
    const cases = [
      [b, "x".repeat(60), 200, null],
      [b, "字".repeat(60), 200, null],
      [b, "👍".repeat(60), 200, null], // 120 UTF-16 units, 60 characters
      [b, "x".repeat(61), 400, "remark must be at most 60 characters"],
      [b, "👍".repeat(61), 400, "remark must be at most 60 characters"],
      [b, 5, 400, "remark must be a string"],
      [b, undefined, 400, "remark must be a string"],
      [stranger, "Hi", 403, "a remark can only be set for a friend"],
      [a, "Me", 403, "a remark can only be set for a friend"],
      [nobody, "Ghost", 404, "user not found"],
    ];
    for (const [other, remark, status, error] of cases) {
      const res = await setRemark(a, other, remark);
      const label = `${other.user.id} ${JSON.stringify(remark)?.slice(0, 12)}`;
      assert.equal(res.status, status, label);
      if (error) assert.equal(res.body.error, error, label);
      else assert.deepEqual(res.body, { remark }, label);
    }
  });
});

test("lookups, profiles and remarks need a valid sign-in", async () => {
  const b = await register(svc.base, "b");
  const requests = [
    ["GET", "/api/users/search?q=alice", undefined],
    ["POST", "/api/users/by-phone", { phone: "13800000001" }],
    ["GET", `/api/users/${b.user.id}`, undefined],
    ["PATCH", `/api/friends/${b.user.id}/remark`, { remark: "x" }],
  ];
  for (const [method, path, body] of requests) {
    for (const token of [undefined, "not-a-token"]) {
      const res = await api(svc.base, method, path, { token, body });
      assert.equal(res.status, 401, `${method} ${path} ${token}`);
      assert.equal(res.body.error, "unauthorized");
    }
  }
});
