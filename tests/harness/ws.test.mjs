import assert from "node:assert/strict";
import { createServer } from "node:http";
import { describe } from "node:test";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { WebSocketServer } from "ws";
import { Harness, tempDir } from "../lib/harness.mjs";

const { after, before, it } = withLimit(HARNESS_LIMIT_MS);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(check, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(25);
  }
  assert.fail(`condition not met in time: ${check}`);
}

// A service stand-in: the conversation list answers `conversations` (after `delayMs`), every
// other REST read an empty object, "/ws" answers as `mode` says. With `autoPong` false its
// sockets never answer a ping.
function fakeService({ autoPong = true } = {}) {
  const state = { mode: "accept", attempts: [], sockets: [], gets: 0, syncs: 0, conversations: [], delayMs: 0, pings: 0 };
  const http = createServer((req, res) => {
    if (req.method === "GET") state.gets++;
    const answer = (body) => res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(body));
    if (req.method === "GET" && req.url === "/api/conversations") {
      state.syncs++;
      const body = { conversations: state.conversations };
      setTimeout(() => answer(body), state.delayMs);
    } else {
      answer({});
    }
  });
  const wss = new WebSocketServer({ noServer: true, autoPong });
  http.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, "http://x");
    state.attempts.push({ at: Date.now(), path: url.pathname, token: url.searchParams.get("token"), raw: req.url });
    if (state.mode !== "accept") {
      socket.end(`HTTP/1.1 ${state.mode} Nope\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      state.sockets.push(ws);
      ws.on("ping", () => state.pings++);
      ws.on("close", () => (state.sockets = state.sockets.filter((s) => s !== ws)));
    });
  });
  return new Promise((res) =>
    http.listen(0, "127.0.0.1", () => {
      state.origin = `http://127.0.0.1:${http.address().port}`;
      state.close = () => new Promise((r) => { wss.close(); http.closeAllConnections(); http.close(r); });
      res(state);
    }),
  );
}

describe("real-time link", () => {
  let svc, tmp, h;
  before(async () => {
    svc = await fakeService();
    tmp = tempDir();
    h = await Harness.start(tmp.dir, [], svc.origin);
  });
  after(async () => {
    await h.close();
    await svc.close();
    tmp.remove();
  });

  it("waits for a token, then connects with it as a query value", async () => {
    assert.equal((await h.call("start_ws")).ok, null);
    await sleep(1300);
    assert.equal(svc.attempts.length, 0);
    await h.call("kv_set", { key: "token", value: "a+b&c" });
    await until(() => svc.sockets.length === 1);
    assert.equal(svc.attempts[0].path, "/ws");
    assert.equal(svc.attempts[0].token, "a+b&c");
  });

  it("passes typing and operator notices on and syncs on anything else", async () => {
    const ws = svc.sockets[0];
    const gets = svc.gets;
    ws.send(JSON.stringify({ type: "typing", data: { conversation_id: "c1", user_id: "u2" } }));
    ws.send(JSON.stringify({ type: "typing" }));
    ws.send(JSON.stringify({ type: "admin_notice", data: { title: "", text: "maintenance" } }));
    await until(() => h.lines.some((l) => l.notification));
    const typing = h.events.filter((e) => e.event === "peer-typing");
    assert.deepEqual(typing.map((e) => e.payload), [{ conversation_id: "c1", user_id: "u2" }, null]);
    assert.deepEqual(h.lines.find((l) => l.notification).notification, { title: "Vorn", body: "maintenance" });
    assert.equal(svc.gets, gets);
    assert.ok(!h.events.some((e) => e.event === "db-updated"));

    ws.send("not json, mentions typing");
    await until(() => h.events.some((e) => e.event === "db-updated"));
    assert.ok(svc.gets > gets);
  });

  it("hands poll and notification changes to the page, and syncs on them too", async () => {
    const ws = svc.sockets[0];
    const gets = svc.gets;
    ws.send(JSON.stringify({ type: "poll_updated", data: { conversation_id: "7", poll_id: 3 } }));
    ws.send(JSON.stringify({ type: "notification_new", data: { id: 12 } }));
    await until(() => h.events.some((e) => e.event === "notification-new"));
    assert.deepEqual(h.events.filter((e) => e.event === "poll-updated").map((e) => e.payload), [{ conversation_id: "7", poll_id: 3 }]);
    assert.deepEqual(h.events.filter((e) => e.event === "notification-new").map((e) => e.payload), [{ id: 12 }]);
    await until(() => svc.gets > gets);
  });

  it("survives a frame nested 100,000 deep and goes on reading", async () => {
    const ws = svc.sockets[0];
    const typing = () => h.events.filter((e) => e.event === "peer-typing");
    const before = typing().length;
    ws.send(`{"type":"typing","data":${"[".repeat(100000)}${"]".repeat(100000)}}`);
    ws.send(JSON.stringify({ type: "typing", data: { conversation_id: "c2", user_id: "u3" } }));
    await until(() => typing().length > before);
    assert.deepEqual(typing().slice(before).map((e) => e.payload), [{ conversation_id: "c2", user_id: "u3" }]);
    assert.equal(svc.sockets[0], ws);
    assert.equal((await h.call("kv_get", { key: "token" })).ok, "a+b&c");
  });

  it("keeps a healthy connection on a second start with the same token, replaces it for another, stops for good on stop", async () => {
    const ws = svc.sockets[0];
    await h.call("start_ws");
    await sleep(1500);
    assert.equal(svc.attempts.length, 1);
    assert.equal(svc.sockets[0], ws);
    // Still read after the second start: nothing pushed is lost to a reconnect.
    const typing = () => h.events.filter((e) => e.event === "peer-typing").length;
    const seen = typing();
    ws.send(JSON.stringify({ type: "typing", data: { conversation_id: "c3", user_id: "u4" } }));
    await until(() => typing() > seen);

    await h.call("kv_set", { key: "token", value: "another" });
    await h.call("start_ws");
    await until(() => svc.attempts.length === 2 && svc.sockets.length === 1);
    assert.equal(svc.attempts[1].token, "another");
    await h.call("stop_ws");
    await until(() => svc.sockets.length === 0);
    await sleep(1500);
    assert.equal(svc.attempts.length, 2);
  });

  it("retries a refused handshake, and a 401 ends the loop with session-expired once", async () => {
    svc.mode = 403;
    await h.call("start_ws");
    await until(() => svc.attempts.length === 4);
    const gap = svc.attempts[3].at - svc.attempts[2].at;
    assert.ok(gap >= 900 && gap < 2500, `first retry after ${gap} ms`);
    svc.mode = 401;
    await until(() => h.events.some((e) => e.event === "session-expired"), 6000);
    const seen = svc.attempts.length;
    await sleep(2500);
    assert.equal(svc.attempts.length, seen);
    assert.equal(h.events.filter((e) => e.event === "session-expired").length, 1);
  });
});

describe("real-time link under hostile input", () => {
  // A harness signed in against `svc`, its link connected.
  async function connected(svc) {
    const tmp = tempDir();
    const h = await Harness.start(tmp.dir, [], svc.origin);
    await h.call("kv_set", { key: "token", value: "tk" });
    await h.call("start_ws");
    await until(() => svc.sockets.length === 1);
    return { h, done: async () => { await h.close(); tmp.remove(); } };
  }

  it("a flood of change frames costs a few syncs, the last covering the last frame", async () => {
    const svc = await fakeService();
    const { h, done } = await connected(svc);
    try {
      svc.delayMs = 200;
      const ws = svc.sockets[0];
      for (let i = 0; i < 2000; i++) ws.send(JSON.stringify({ type: "message_new", data: { conversation_id: "c", n: i } }));
      svc.conversations = [{ id: "late", type: "group", name: "Late" }];
      ws.send(JSON.stringify({ type: "message_new", data: { conversation_id: "late" } }));
      const local = async () => (await h.call("local_conversations")).ok.map((c) => c.id);
      const end = Date.now() + 20000;
      while (!(await local()).includes("late") && Date.now() < end) await sleep(100);
      assert.deepEqual(await local(), ["late"]);
      let seen = -1;
      while (seen !== svc.syncs) {
        seen = svc.syncs;
        await sleep(1000);
      }
      assert.ok(svc.syncs >= 1 && svc.syncs <= 10, `${svc.syncs} syncs for 2001 frames`);
    } finally {
      await done();
      await svc.close();
    }
  });

  it("a protocol error ends the connection and reconnects at once", async () => {
    const svc = await fakeService();
    const { h, done } = await connected(svc);
    try {
      const frames = {
        "invalid UTF-8 in a text frame": [0x81, 0x02, 0xc3, 0x28],
        "a masked frame from the service": [0x81, 0x82, 1, 2, 3, 4, 0x69, 0x6b],
        "a frame over the size limit": [0x81, 127, 0, 0, 0, 0, 0, 0x20, 0, 0],
      };
      for (const [name, bytes] of Object.entries(frames)) {
        const attempts = svc.attempts.length;
        const old = svc.sockets[0];
        // Like a service that stops reading: it will never close its side of the connection.
        old._socket.pause();
        old._socket.write(Buffer.from(bytes));
        // Well inside the silence bound: the failure itself ended the connection.
        await until(() => svc.attempts.length === attempts + 1 && svc.sockets.length === 2, 8000);
        old.terminate();
        await until(() => svc.sockets.length === 1 && svc.sockets[0] !== old);
        assert.equal(svc.attempts.length, attempts + 1, name);
      }
      assert.equal((await h.call("boot_error")).ok, null);
    } finally {
      await done();
      await svc.close();
    }
  });

  it("a silent service is noticed by an unanswered ping; a quiet one that answers is kept", async () => {
    const silent = await fakeService({ autoPong: false });
    const quiet = await fakeService();
    const a = await connected(silent);
    const b = await connected(quiet);
    try {
      // Silence for 15 s brings a ping; 10 s more without an answer end the connection.
      await until(() => silent.attempts.length === 2 && silent.sockets.length === 1, 60000);
      assert.ok(silent.pings >= 1);
      assert.ok(quiet.pings >= 1);
      assert.equal(quiet.attempts.length, 1);
      assert.equal(quiet.sockets.length, 1);
    } finally {
      await a.done();
      await b.done();
      await silent.close();
      await quiet.close();
    }
  });
});
