import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { WebSocketServer } from "ws";
import { Harness, tempDir } from "../lib/harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(check, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(25);
  }
  assert.fail(`condition not met in time: ${check}`);
}

// A service stand-in: every REST read answers an empty object, "/ws" answers as `mode` says.
function fakeService() {
  const state = { mode: "accept", attempts: [], sockets: [], gets: 0 };
  const http = createServer((req, res) => {
    if (req.method === "GET") state.gets++;
    res.writeHead(200, { "content-type": "application/json" }).end("{}");
  });
  const wss = new WebSocketServer({ noServer: true });
  http.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, "http://x");
    state.attempts.push({ at: Date.now(), path: url.pathname, token: url.searchParams.get("token"), raw: req.url });
    if (state.mode !== "accept") {
      socket.end(`HTTP/1.1 ${state.mode} Nope\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      state.sockets.push(ws);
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

  it("replaces the loop on a second start and stops for good on stop", async () => {
    await h.call("start_ws");
    await until(() => svc.attempts.length === 2 && svc.sockets.length === 1);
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
