import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import Database from "better-sqlite3";
import { api, login, register, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const code = async (email) =>
  (await api(svc.base, "GET", `/__test/last-code?email=${encodeURIComponent(email)}`)).body?.code;

describe("registration", () => {
  test("code, register and sign in with username, e-mail or phone", async () => {
    const email = "newcomer@example.test";
    const sent = await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email } });
    assert.equal(sent.status, 200);
    const emailCode = await code(email);
    assert.match(emailCode, /^\d{6}$/);
    assert.match(svc.stderr(), new RegExp(`e-mail code for ${email}: ${emailCode}`));

    const res = await api(svc.base, "POST", "/api/auth/register", {
      body: { username: "newcomer", password: "s3cret-pw", email, email_code: emailCode },
    });
    assert.equal(res.status, 201);
    assert.equal(typeof res.body.token, "string");
    assert.deepEqual(Object.keys(res.body.user).sort(), [
      "avatar_url", "gender", "id", "nickname", "phone", "region", "signature", "username",
    ]);
    assert.equal(typeof res.body.user.id, "string");
    assert.equal(res.body.user.username, "newcomer");

    for (const identifier of ["newcomer", "NEWCOMER@example.test", "  newcomer "]) {
      const signedIn = await login(svc.base, identifier, "s3cret-pw");
      assert.equal(signedIn.status, 200, identifier);
      assert.equal(signedIn.body.user.id, res.body.user.id);
      assert.notEqual(signedIn.body.token, res.body.token, "each sign-in gets its own token");
    }
    // the code is used up
    const again = await api(svc.base, "POST", "/api/auth/register", {
      body: { username: "newcomer2", password: "s3cret-pw", email: "x" + email, email_code: emailCode },
    });
    assert.equal(again.status, 400);
  });

  test("refusals name the problem", async () => {
    const taken = await register(svc.base, "taken");
    const email = "fresh@example.test";
    await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email } });
    const good = { username: "freshname", password: "s3cret-pw", email, email_code: await code(email) };
    const cases = [
      [{ ...good, username: taken.user.username.toUpperCase() }, 409, /username/],
      [{ ...good, username: "9starts-with-digit" }, 400, /username/],
      [{ ...good, password: "short" }, 400, /password/],
      [{ ...good, email_code: 42 }, 400, /email_code/],
      [{ ...good, email: "not-an-address" }, 400, /email/],
    ];
    for (const [body, status, error] of cases) {
      const res = await api(svc.base, "POST", "/api/auth/register", { body });
      assert.equal(res.status, status, JSON.stringify(body));
      assert.match(res.body.error, error);
    }
    // still usable after those refusals
    assert.equal((await api(svc.base, "POST", "/api/auth/register", { body: good })).status, 201);
    const dup = await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email } });
    assert.equal(dup.status, 409, "e-mail already registered");
    const bad = await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email: "nope" } });
    assert.equal(bad.status, 400);
  });

  test("a code is void after five wrong guesses and after a newer code", async () => {
    const email = "guesser@example.test";
    await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email } });
    const right = await code(email);
    const wrong = right === "000000" ? "111111" : "000000";
    const attempt = (email_code) =>
      api(svc.base, "POST", "/api/auth/register", {
        body: { username: "guesser", password: "s3cret-pw", email, email_code },
      });
    for (let i = 0; i < 5; i++) assert.equal((await attempt(wrong)).status, 400);
    assert.equal((await attempt(right)).status, 400, "the right code no longer works");

    await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email } });
    const first = await code(email);
    await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email } });
    const second = await code(email);
    if (first !== second) assert.equal((await attempt(first)).status, 400, "older code replaced");
    assert.equal((await attempt(second)).status, 201);
  });

  test("an expired code is refused", async () => {
    const email = "late@example.test";
    await api(svc.base, "POST", "/api/auth/email/register-code", { body: { email } });
    const db = new Database(svc.dbPath);
    db.prepare("UPDATE email_codes SET expires_at = ? WHERE email = ?").run(Date.now() - 1, email);
    db.close();
    const res = await api(svc.base, "POST", "/api/auth/register", {
      body: { username: "late", password: "s3cret-pw", email, email_code: await code(email) },
    });
    assert.equal(res.status, 400);
    assert.match(res.body.error, /expired/);
  });
});

describe("sign-in and tokens", () => {
  test("wrong password and unknown account answer the same 401", async () => {
    const u = await register(svc.base);
    const wrong = await login(svc.base, u.user.username, "not-the-password");
    const unknown = await login(svc.base, "nobody-here", "whatever");
    assert.equal(wrong.status, 401);
    assert.equal(unknown.status, 401);
    assert.equal(wrong.body.error, unknown.body.error);
  });

  test("passwords and tokens are not stored in the clear", async () => {
    const u = await register(svc.base, "stored");
    const db = new Database(svc.dbPath, { readonly: true });
    const row = db.prepare("SELECT password_hash FROM users WHERE id = ?").get(Number(u.user.id));
    const sessions = db.prepare("SELECT token_hash FROM sessions").all();
    db.close();
    assert.match(row.password_hash, /^scrypt\$/);
    assert.ok(!row.password_hash.includes(u.password));
    assert.ok(sessions.length > 0);
    assert.ok(sessions.every((s) => s.token_hash !== u.token));
  });

  test("logout revokes only that token", async () => {
    const u = await register(svc.base);
    const second = (await login(svc.base, u.user.username, u.password)).body.token;
    assert.equal((await api(svc.base, "POST", "/api/auth/logout", { token: u.token })).status, 200);
    assert.equal((await api(svc.base, "GET", "/api/friends", { token: u.token })).status, 401);
    assert.equal((await api(svc.base, "GET", "/api/friends", { token: second })).status, 200);
  });

  test("every signed-in endpoint answers 401 without a valid token", async () => {
    const endpoints = [
      ["GET", "/api/conversations"],
      ["POST", "/api/conversations"],
      ["GET", "/api/conversations/1/members"],
      ["GET", "/api/conversations/1/messages"],
      ["POST", "/api/conversations/1/messages"],
      ["PATCH", "/api/conversations/1/messages/1"],
      ["POST", "/api/conversations/1/messages/1/recall"],
      ["POST", "/api/conversations/1/messages/1/burn"],
      ["POST", "/api/conversations/1/typing"],
      ["POST", "/api/conversations/1/read"],
      ["POST", "/api/conversations/1/pin"],
      ["POST", "/api/conversations/1/mute"],
      ["GET", "/api/friends"],
      ["GET", "/api/friends/requests"],
      ["POST", "/api/friends/requests"],
      ["POST", "/api/friends/requests/1/accept"],
      ["POST", "/api/friends/requests/1/reject"],
      ["POST", "/api/files?kind=image"],
      ["POST", "/api/auth/logout"],
    ];
    for (const [method, path] of endpoints) {
      for (const token of [undefined, "", "forged-token"]) {
        const res = await api(svc.base, method, path, { token });
        assert.equal(res.status, 401, `${method} ${path} token=${token}`);
        assert.equal(typeof res.body.error, "string");
      }
    }
  });
});
