import assert from "node:assert/strict";
import net from "node:net";
import os from "node:os";
import { after, before, describe, test } from "node:test";
import { api, chatPair, login, openSocket, register, settle, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const control = (path, body) => api(svc.base, "POST", `/__test/${path}`, { body });

describe("staged failures", () => {
  test("the next count matching requests get the status, then normal answers", async () => {
    const u = await register(svc.base);
    assert.equal((await control("fail", { path_prefix: "/api/friends", method: "GET", status: 503, count: 2 })).status, 200);
    const post = await api(svc.base, "POST", "/api/friends/requests", { token: u.token, body: {} });
    assert.equal(post.status, 400, "another method is not taken");
    for (let i = 0; i < 2; i++) {
      const res = await api(svc.base, "GET", "/api/friends/requests", { token: u.token });
      assert.equal(res.status, 503);
      assert.deepEqual(res.body, { error: "injected" });
    }
    assert.equal((await api(svc.base, "GET", "/api/friends", { token: u.token })).status, 200);
  });

  test("a rule without method leaves preflights alone", async () => {
    await control("fail", { path_prefix: "/api/app/version", status: 500, count: 1 });
    const pre = await fetch(`${svc.base}/api/app/version`, {
      method: "OPTIONS", headers: { Origin: "vorn://localhost", "Access-Control-Request-Method": "GET" },
    });
    assert.equal(pre.status, 204);
    const res = await fetch(`${svc.base}/api/app/version`, { headers: { Origin: "vorn://localhost" } });
    assert.equal(res.status, 500);
    assert.equal(res.headers.get("access-control-allow-origin"), "vorn://localhost");
  });

  test("status 0 drops the connection without an answer", async () => {
    await control("fail", { path_prefix: "/api/beacon", status: 0, count: 1 });
    await assert.rejects(fetch(`${svc.base}/api/beacon`, { method: "POST", body: "{}" }));
    assert.equal((await api(svc.base, "POST", "/api/beacon", { body: {} })).status, 200);
  });

  test("the WebSocket handshake can be failed too", async () => {
    const u = await register(svc.base);
    await control("fail", { path_prefix: "/ws", status: 403, count: 1 });
    await assert.rejects(openSocket(svc.base, u.token), (err) => err.status === 403);
    const ok = await openSocket(svc.base, u.token);
    await ok.close();
  });

  test("malformed rules are refused", async () => {
    for (const body of [{ status: 503 }, { path_prefix: "api", status: 503 }, { path_prefix: "/api", status: 42 }, { path_prefix: "/api", status: 503, count: 0 }]) {
      assert.equal((await control("fail", body)).status, 400, JSON.stringify(body));
    }
  });
});

describe("other controls", () => {
  test("latency delays later answers until turned off", async () => {
    await control("latency", { ms: 300 });
    let t = Date.now();
    await api(svc.base, "GET", "/api/app/version");
    assert.ok(Date.now() - t >= 280, `took ${Date.now() - t} ms`);
    await control("latency", { ms: 0 });
    t = Date.now();
    await api(svc.base, "GET", "/api/app/version");
    assert.ok(Date.now() - t < 250);
  });

  test("push sends raw text to the user's open sockets", async () => {
    const u = await register(svc.base);
    const sock = await openSocket(svc.base, u.token);
    try {
      const text = '{"type":"admin_notice","data":{"title":"","text":"x"}}';
      const res = await control("push", { user_id: u.user.id, text });
      assert.deepEqual(res.body, { ok: true, delivered: 1 });
      await sock.next((f) => f.type === "admin_notice");
      await control("push", { user_id: u.user.id, text: "not json {" });
      await sock.next((f) => f === "not json {");
      assert.deepEqual(sock.frames, [text, "not json {"]);
    } finally {
      await sock.close();
    }
  });

  test("app-version stages the manifest answer", async () => {
    const manifest = { version: "1.5.0", notes: "new", platforms: { "linux-x86_64": { url: "u", signature: "s" } } };
    await control("app-version", { status: 200, body: manifest });
    assert.deepEqual((await api(svc.base, "GET", "/api/app/version")).body, manifest);
    await control("app-version", { status: 500, body: { error: "down" } });
    const res = await api(svc.base, "GET", "/api/app/version");
    assert.equal(res.status, 500);
    assert.deepEqual(res.body, { error: "down" });
  });

  test("messages seeds a history in order, as the sender, without pushing", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const sock = await openSocket(svc.base, b.token);
    try {
      const contents = Array.from({ length: 600 }, (_, i) => `old ${i}`);
      const res = await control("messages", { conversation_id: convId, sender_id: a.user.id, contents });
      assert.equal(res.status, 200);
      assert.equal(res.body.ids.length, 600);
      assert.ok(res.body.ids.every((id, i) => i === 0 || id > res.body.ids[i - 1]));
      const page = (await api(svc.base, "GET", `/api/conversations/${convId}/messages?after_id=${res.body.ids[0] - 1}`, { token: b.token })).body.messages;
      assert.deepEqual(page.slice(0, 3).map((m) => [m.content, m.sender_id, m.type]),
        [["old 0", a.user.id, "text"], ["old 1", a.user.id, "text"], ["old 2", a.user.id, "text"]]);
      await settle();
      assert.deepEqual(sock.frames, []);
    } finally {
      await sock.close();
    }
    const outsider = await register(svc.base);
    const cases = [
      [{ conversation_id: convId, sender_id: outsider.user.id, contents: ["x"] }, 400],
      [{ conversation_id: "99999999", sender_id: a.user.id, contents: ["x"] }, 404],
      [{ conversation_id: convId, sender_id: a.user.id, contents: [] }, 400],
      [{ conversation_id: convId, sender_id: a.user.id, contents: ["ok", 7] }, 400],
    ];
    for (const [body, status] of cases) {
      assert.equal((await control("messages", body)).status, status, JSON.stringify(body));
    }
  });

  test("last-code answers only for addresses that were sent a code", async () => {
    const res = await api(svc.base, "GET", "/__test/last-code?email=never@example.test");
    assert.equal(res.status, 404);
  });

  test("reset empties everything, signs everyone out and closes sockets", async () => {
    const u = await register(svc.base);
    const sock = await openSocket(svc.base, u.token);
    const closed = new Promise((r) => sock.ws.once("close", r));
    await control("latency", { ms: 50 });
    assert.equal((await control("reset")).status, 200);
    await closed;
    assert.equal((await api(svc.base, "GET", "/api/friends", { token: u.token })).status, 401);
    assert.equal((await login(svc.base, u.user.username, u.password)).status, 401);
    assert.equal((await login(svc.base, "alice", "alice123")).status, 401, "no demo data");
    const t = Date.now();
    await api(svc.base, "GET", "/api/app/version");
    assert.ok(Date.now() - t < 45, "staged latency cleared");
    const again = await register(svc.base);
    assert.equal((await api(svc.base, "GET", "/api/conversations", { token: again.token })).body.conversations.length, 0);
  });
});

describe("without test mode", () => {
  test("the control endpoints do not exist", async () => {
    const plain = await startService({ testMode: false });
    try {
      for (const [method, path] of [["POST", "/__test/reset"], ["GET", "/__test/last-code?email=a@b.c"], ["POST", "/__test/fail"]]) {
        assert.equal((await api(plain.base, method, path, { body: method === "POST" ? {} : undefined })).status, 404, path);
      }
      assert.equal((await login(plain.base, "alice", "alice123")).status, 200, "not reset either");
    } finally {
      await plain.stop();
    }
  });
});

test("is not reachable on other interfaces", async (t) => {
  const external = Object.values(os.networkInterfaces()).flat()
    .find((a) => a && a.family === "IPv4" && !a.internal);
  if (!external) return t.skip("no non-loopback interface on this machine");
  await assert.rejects(
    new Promise((resolve, reject) => {
      const s = net.connect(svc.port, external.address, () => (s.destroy(), resolve()));
      s.on("error", reject);
    }),
    (err) => err.code === "ECONNREFUSED",
  );
});
