// Lookups that would let a stranger walk through invite codes or phone numbers are counted:
// anonymous invite lookups per address, phone lookups per user.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import { api, makeGroup, register, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

/** GET from a given loopback address, so that the service sees different callers. */
function getFrom(localAddress, path) {
  return new Promise((resolve, reject) => {
    const req = http.get(`${svc.base}${path}`, { localAddress }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ status: res.statusCode, body: JSON.parse(text), retryAfter: res.headers["retry-after"] }));
    });
    req.on("error", reject);
  });
}

describe("rate limits", () => {
  test("anonymous invite lookups: 30 a minute per address, found or not, then 429", async () => {
    const [a, b] = await Promise.all([register(svc.base), register(svc.base)]);
    const convId = await makeGroup(svc.base, a, [b]);
    const { code } = (await api(svc.base, "POST", `/api/conversations/${convId}/invite`, { token: a.token, body: {} })).body;
    for (let i = 0; i < 30; i++) {
      const res = await getFrom("127.0.0.2", `/api/invite/${i % 2 ? code : `guess${String(i).padStart(3, "0")}`}/info`);
      assert.equal(res.status, i % 2 ? 200 : 404, `lookup ${i + 1}`);
    }
    const refused = await getFrom("127.0.0.2", `/api/invite/${code}/info`);
    assert.equal(refused.status, 429);
    assert.match(refused.body.error, /too many invite code lookups; try again in \d+ seconds/);
    assert.ok(Number(refused.retryAfter) >= 1 && Number(refused.retryAfter) <= 60);
    assert.equal((await getFrom("127.0.0.3", `/api/invite/${code}/info`)).status, 200, "another address is counted apart");
  });

  test("phone lookups: 10 per user in ten minutes, then 429; other users are unaffected", async () => {
    const [a, b] = await Promise.all([register(svc.base), register(svc.base)]);
    const byPhone = (u, phone) => api(svc.base, "POST", "/api/users/by-phone", { token: u.token, body: { phone } });
    for (let i = 0; i < 10; i++) assert.equal((await byPhone(a, `139000000${String(i).padStart(2, "0")}`)).status, 200);
    const refused = await byPhone(a, "13800000001");
    assert.equal(refused.status, 429);
    assert.match(refused.body.error, /too many phone number lookups; try again in (9|10) minutes/);
    assert.ok(Number(refused.headers.get("retry-after")) > 500);
    assert.equal((await byPhone(b, "13800000001")).status, 200);
  });
});
