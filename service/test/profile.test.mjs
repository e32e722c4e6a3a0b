import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, befriend, openSocket, register, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const call = (user, method, path, body) => api(svc.base, method, path, { token: user?.token, body });
const users = (n) => Promise.all(Array.from({ length: n }, () => register(svc.base, "p")));
const codeOf = async (user) => (await call(user, "GET", "/api/users/me/qrcode")).body.code;
const byCode = (user, code) => call(user, "GET", `/api/users/by-code/${encodeURIComponent(code)}`);
const upload = async (user, kind = "image") =>
  (await api(svc.base, "POST", `/api/files?kind=${kind}`, { token: user.token, raw: Buffer.from("img"), headers: { "Content-Type": "image/png" } })).body.url;

describe("share codes", () => {
  test("each user has a long random code that finds them until it is reset", async () => {
    const [a, b] = await users(2);
    const code = await codeOf(a);
    assert.match(code, /^[a-z0-9]{16,}$/);
    assert.equal(await codeOf(a), code, "the same code until reset");
    assert.notEqual(await codeOf(b), code);

    const found = await byCode(b, code.toUpperCase());
    assert.deepEqual(found.body, {
      id: a.user.id, username: a.user.username, nickname: a.user.nickname, avatar_url: null, signature: "", gender: null, region: null,
    });
    const rotated = (await call(a, "POST", "/api/users/me/qrcode/rotate")).body.code;
    assert.match(rotated, /^[a-z0-9]{16,}$/);
    assert.notEqual(rotated, code);
    assert.equal((await byCode(b, code)).status, 404, "the old code stops at once");
    assert.equal((await byCode(b, rotated)).body.id, a.user.id);
    assert.equal(await codeOf(a), rotated);
    for (const [method, path] of [["GET", "/api/users/me/qrcode"], ["POST", "/api/users/me/qrcode/rotate"], ["GET", `/api/users/by-code/${rotated}`]]) {
      assert.equal((await call(undefined, method, path)).status, 401, path);
    }
  });

  test("a block either way hides the user behind a code", async () => {
    const [a, b, c] = await users(3);
    await call(a, "POST", `/api/blocks/${b.user.id}`);
    await call(c, "POST", `/api/blocks/${a.user.id}`);
    const code = await codeOf(a);
    for (const viewer of [b, c]) assert.equal((await byCode(viewer, code)).status, 404);
  });
});

describe("own profile", () => {
  test("fields change one at a time and friends are told", async () => {
    const [a, friend] = await users(2);
    await befriend(svc.base, a, friend);
    const sock = await openSocket(svc.base, friend.token);
    try {
      const res = await call(a, "PATCH", "/api/users/me/profile", { nickname: "  Ada  ", gender: "female", region: "Hangzhou", signature: "Hi 👋" });
      assert.equal(res.status, 200);
      assert.deepEqual(res.body, {
        id: a.user.id, username: a.user.username, nickname: "Ada", avatar_url: null, gender: "female",
        region: "Hangzhou", phone: null, signature: "Hi 👋",
      });
      await sock.next((f) => f.type === "user_updated" && f.data.user_id === a.user.id);
      const cleared = await call(a, "PATCH", "/api/users/me/profile", { region: "", gender: null });
      assert.equal(cleared.body.region, null);
      assert.equal(cleared.body.gender, null);
      assert.equal(cleared.body.nickname, "Ada", "untouched fields stay");
      const friends = (await call(friend, "GET", "/api/friends")).body.friends;
      assert.equal(friends.find((f) => f.id === a.user.id).nickname, "Ada");
    } finally {
      await sock.close();
    }
  });

  test("bad values are refused with an error naming the field", async () => {
    const [a] = await users(1);
    const cases = [
      [{ nickname: "   " }, /nickname/],
      [{ nickname: "n".repeat(31) }, /nickname.*30/],
      [{ nickname: null }, /nickname/],
      [{ gender: "robot" }, /gender/],
      [{ region: "r".repeat(31) }, /region.*30/],
      [{ signature: "s".repeat(61) }, /signature.*60/],
      [{ signature: 5 }, /signature/],
      [{ phone: "13900000000" }, /phone/],
      [{ username: "taken" }, /username/],
      [{}, /nothing to change/],
    ];
    for (const [body, error] of cases) {
      const res = await call(a, "PATCH", "/api/users/me/profile", body);
      assert.equal(res.status, 400, JSON.stringify(body).slice(0, 60));
      assert.match(res.body.error, error);
    }
    const login = await api(svc.base, "POST", "/api/auth/login", { body: { identifier: a.user.username, password: a.password } });
    assert.equal(login.body.user.nickname, a.user.nickname, "nothing was stored");
  });

  test("the avatar is an uploaded image of this service", async () => {
    const [a, b] = await users(2);
    const image = await upload(a);
    const res = await call(a, "PATCH", "/api/users/me/avatar", { avatar_url: image });
    assert.equal(res.status, 200);
    assert.equal(res.body.avatar_url, image);
    assert.equal((await call(b, "GET", `/api/users/${a.user.id}`)).body.avatar_url, image);
    for (const avatar_url of ["https://elsewhere.example/me.png", "/files/../db", "/files/missing.png", await upload(a, "voice"), null, undefined]) {
      const bad = await call(a, "PATCH", "/api/users/me/avatar", { avatar_url });
      assert.equal(bad.status, 400, String(avatar_url));
      assert.match(bad.body.error, /avatar_url/);
    }
    assert.equal((await call(b, "GET", `/api/users/${a.user.id}`)).body.avatar_url, image);
  });
});
