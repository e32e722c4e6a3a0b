import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { register, startService } from "./helpers.mjs";

let svc;
let user;
before(async () => {
  svc = await startService();
  user = await register(svc.base);
});
after(() => svc.stop());

function upload(query, body, contentType = "application/octet-stream", token = user.token) {
  const headers = { "Content-Type": contentType };
  if (token) headers.Authorization = `Bearer ${token}`;
  return fetch(`${svc.base}/api/files?${query}`, { method: "POST", headers, body });
}

describe("upload and download", () => {
  test("stored bytes come back without a sign-in, with a fitting type", async () => {
    const cases = [
      ["kind=image", "image/jpeg", /\.jpg$/, "image/jpeg"],
      ["kind=voice", "audio/webm;codecs=opus", /\.webm$/, "audio/webm"],
      ["kind=file&ext=PDF", "application/pdf", /\.pdf$/, "application/pdf"],
      ["kind=file&ext=html", "text/html", /\.html$/, "application/octet-stream"],
      ["kind=file&ext=svg", "image/svg+xml", /\.svg$/, "application/octet-stream"],
      ["kind=file&ext=..%2F..%2Fx", "text/plain", /\.bin$/, "application/octet-stream"],
      [`kind=file&ext=${encodeURIComponent("文档")}`, "text/plain", /\.bin$/, "application/octet-stream"],
    ];
    for (const [query, type, name, served] of cases) {
      const bytes = Buffer.from(`payload for ${query} \u0000\u00ff`, "latin1");
      const res = await upload(query, bytes, type);
      assert.equal(res.status, 201, query);
      const { url } = await res.json();
      assert.match(url, /^\/files\/[0-9a-f]{32}\.[a-z0-9]+$/);
      assert.match(url, name);
      const got = await fetch(svc.base + url);
      assert.equal(got.status, 200);
      assert.equal(got.headers.get("content-type"), served, query);
      assert.equal(got.headers.get("x-content-type-options"), "nosniff");
      assert.deepEqual(Buffer.from(await got.arrayBuffer()), bytes);
    }
  });

  test("byte ranges are served for media players", async () => {
    const { url } = await (await upload("kind=voice", Buffer.from("0123456789"), "audio/webm")).json();
    const part = await fetch(svc.base + url, { headers: { Range: "bytes=2-5" } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get("content-range"), "bytes 2-5/10");
    assert.equal(await part.text(), "2345");
    const beyond = await fetch(svc.base + url, { headers: { Range: "bytes=20-" } });
    assert.equal(beyond.status, 416);
  });

  test("refusals", async () => {
    const cases = [
      [upload("kind=image", Buffer.from("x"), "image/png", null), 401],
      [upload("kind=avatar", Buffer.from("x")), 400],
      [upload("kind=image", Buffer.alloc(0), "image/png"), 400],
    ];
    for (const [pending, status] of cases) {
      const res = await pending;
      assert.equal(res.status, status);
      assert.equal(typeof (await res.json()).error, "string");
    }
    assert.equal((await fetch(`${svc.base}/files/nothing-here.png`)).status, 404);
  });

  test("25 MiB is accepted, one byte more is 413", async () => {
    const limit = 25 * 1024 * 1024;
    const atLimit = await upload("kind=file&ext=bin", Buffer.alloc(limit, 7));
    assert.equal(atLimit.status, 201);
    const { url } = await atLimit.json();
    const head = await fetch(svc.base + url, { method: "HEAD" });
    assert.equal(head.headers.get("content-length"), String(limit));

    const over = await upload("kind=file&ext=bin", Buffer.alloc(limit + 1, 7));
    assert.equal(over.status, 413);
    assert.equal(typeof (await over.json()).error, "string");

    // the same without a declared length: the limit is counted while reading
    const chunk = Buffer.alloc(1024 * 1024, 1);
    let sent = 0;
    const stream = new ReadableStream({
      pull(controller) {
        if (sent > limit) return controller.close();
        controller.enqueue(chunk);
        sent += chunk.length;
      },
    });
    const chunked = await fetch(`${svc.base}/api/files?kind=file&ext=bin`, {
      method: "POST", body: stream, duplex: "half",
      headers: { Authorization: `Bearer ${user.token}` },
    });
    assert.equal(chunked.status, 413);
  });
});
