import assert from "node:assert/strict";
import { createServer } from "node:net";
import { describe } from "node:test";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import WebSocket from "ws";
import { Harness, tempDir } from "../lib/harness.mjs";

const { it } = withLimit(HARNESS_LIMIT_MS);

function freePort() {
  return new Promise((res) => {
    const srv = createServer().listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

function open(url) {
  return new Promise((res, rej) => {
    const ws = new WebSocket(url);
    ws.on("open", () => res(ws));
    ws.on("unexpected-response", (_req, resp) => rej(new Error(`status ${resp.statusCode}`)));
    ws.on("error", rej);
  });
}

describe("WebSocket bridge", () => {
  it("serves the same protocol to a client with the right token only", async () => {
    const tmp = tempDir();
    const port = await freePort();
    const h = await Harness.start(tmp.dir, ["--ws-port", String(port), "--ws-token", "s3cret"]);
    try {
      await assert.rejects(open(`ws://127.0.0.1:${port}/?token=wrong`), /status 401/);
      await assert.rejects(open(`ws://127.0.0.1:${port}/other?token=s3cret`), /status 401/);

      const ws = await open(`ws://127.0.0.1:${port}/?token=s3cret`);
      const replies = [];
      const got = new Promise((res) =>
        ws.on("message", (data) => {
          replies.push(JSON.parse(data.toString()));
          if (replies.length === 2) res();
        }),
      );
      ws.send(JSON.stringify({ id: 1, cmd: "kv_set", args: { key: "a", value: "b" } }));
      ws.send(JSON.stringify({ id: 2, cmd: "kv_get", args: { key: "a" } }));
      await got;
      assert.deepEqual(
        replies.sort((x, y) => x.id - y.id),
        [{ id: 1, ok: null }, { id: 2, ok: "b" }],
      );
      // A request the host cannot read is still answered, under its id.
      const refused = new Promise((res) => ws.once("message", (data) => res(JSON.parse(data.toString()))));
      ws.send(`{"id":3,"cmd":"kv_get","args":{"key":${"[".repeat(100000)}${"]".repeat(100000)}}}`);
      const r = await refused;
      assert.equal(r.id, 3);
      assert.match(r.err, /nested deeper/);
      ws.close();
      // The same store answers on stdin.
      assert.equal((await h.call("kv_get", { key: "a" })).ok, "b");
    } finally {
      await h.close();
      tmp.remove();
    }
  });
});
