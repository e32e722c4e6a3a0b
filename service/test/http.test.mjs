import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, register, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

describe("CORS", () => {
  for (const origin of ["vorn://localhost", "http://127.0.0.1:5173"]) {
    test(`preflight and answers for ${origin}`, async () => {
      const pre = await fetch(`${svc.base}/api/conversations/1/messages`, {
        method: "OPTIONS",
        headers: {
          Origin: origin,
          "Access-Control-Request-Method": "PATCH",
          "Access-Control-Request-Headers": "authorization, content-type",
        },
      });
      assert.equal(pre.status, 204);
      assert.equal(pre.headers.get("access-control-allow-origin"), origin);
      assert.match(pre.headers.get("access-control-allow-methods"), /PATCH/);
      assert.match(pre.headers.get("access-control-allow-headers"), /authorization/i);
      assert.match(pre.headers.get("access-control-allow-headers"), /content-type/i);
      assert.equal(pre.headers.get("access-control-allow-credentials"), null);

      // ordinary answers, errors included, carry the origin too
      for (const [method, path] of [["GET", "/api/app/version"], ["GET", "/api/friends"], ["GET", "/nowhere"]]) {
        const res = await fetch(svc.base + path, { method, headers: { Origin: origin } });
        assert.equal(res.headers.get("access-control-allow-origin"), origin, path);
      }
    });
  }
});

describe("errors", () => {
  test("are JSON with an error text and a fitting status", async () => {
    const u = await register(svc.base);
    const cases = [
      ["GET", "/api/nothing", undefined, 404],
      ["DELETE", "/api/friends", undefined, 405],
      ["POST", "/api/auth/login", "[1,2]", 400],
      ["POST", "/api/auth/login", "{", 400],
      ["POST", "/api/auth/login", JSON.stringify({ identifier: "x" }), 400],
    ];
    for (const [method, path, raw, status] of cases) {
      const res = await api(svc.base, method, path, {
        token: u.token, raw, headers: raw ? { "Content-Type": "application/json" } : {},
      });
      assert.equal(res.status, status, `${method} ${path} ${raw}`);
      assert.equal(typeof res.body.error, "string");
      assert.match(res.headers.get("content-type"), /^application\/json/);
    }
  });
});

describe("beacon and update manifest", () => {
  test("a beacon is accepted without a sign-in and logged", async () => {
    const res = await api(svc.base, "POST", "/api/beacon", {
      body: { source: "host-test", build: "20261202-g11", version: "1.4.0" },
    });
    assert.equal(res.status, 200);
    assert.match(svc.stderr(), /beacon source=host-test build=20261202-g11 version=1\.4\.0/);
    const junk = await api(svc.base, "POST", "/api/beacon", { raw: "not json" });
    assert.equal(junk.status, 200);
  });

  test("the manifest offers nothing newer than 1.4.0", async () => {
    const { status, body } = await api(svc.base, "GET", "/api/app/version");
    assert.equal(status, 200);
    assert.equal(body.version, "1.4.0");
    assert.equal(typeof body.notes, "string");
    const linux = body.platforms["linux-x86_64"];
    assert.equal(typeof linux.url, "string");
    assert.equal(typeof linux.signature, "string");
  });
});
