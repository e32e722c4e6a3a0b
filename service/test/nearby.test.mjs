import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, register, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const call = (user, method, path, body) => api(svc.base, method, path, { token: user.token, body });
const users = (n) => Promise.all(Array.from({ length: n }, () => register(svc.base, "n")));
const KM_PER_DEGREE = (2 * Math.PI * 6371.0088) / 360;
const HOME = { latitude: 31.2304, longitude: 121.4737 };
/** A point `km` due north of HOME. */
const north = (km) => ({ latitude: HOME.latitude + km / KM_PER_DEGREE, longitude: HOME.longitude });
const report = (u, where, extra = {}) => call(u, "PUT", "/api/nearby/location", { ...where, ...extra });
const nearby = (u, query = "") => call(u, "GET", `/api/nearby/users${query}`);
const age = (u, minutes) => api(svc.base, "POST", "/__test/nearby-age", { body: { user_id: u.user.id, minutes } });

describe("nearby people", () => {
  test("reports are checked, and listing needs one's own report in force", async () => {
    const [a] = await users(1);
    const refused = await nearby(a);
    assert.equal(refused.status, 409);
    assert.match(refused.body.error, /location/);
    const bad = [
      { latitude: 91, longitude: 0 },
      { latitude: 0, longitude: -180.5 },
      { latitude: "31.2", longitude: 121 },
      { latitude: 31.2 },
      { latitude: null, longitude: 1 },
      { ...HOME, gender: "robot" },
      { ...HOME, signature: "s".repeat(61) },
    ];
    for (const body of bad) assert.equal((await call(a, "PUT", "/api/nearby/location", body)).status, 400, JSON.stringify(body));
    const ok = await report(a, { latitude: -90, longitude: 180 });
    assert.equal(ok.status, 200);
    assert.ok(Date.parse(ok.body.expires_at) > Date.now() + 29 * 60_000);
    assert.deepEqual((await nearby(a)).body, { users: [] });
    for (const q of ["?radius_km=0", "?radius_km=-1", "?radius_km=abc", "?radius_km=101"]) {
      assert.equal((await nearby(a, q)).status, 400, q);
    }
  });

  test("lists others in force within the radius, nearest first, by distance text only", async () => {
    const [a, close, mid, far, blocked, gone, stale, fresh] = await users(8);
    await report(a, HOME);
    await report(close, north(0.05), { gender: "female", signature: "hi there" });
    await report(mid, north(0.23));
    await report(far, north(30.4));
    await report(blocked, north(0.5));
    await report(gone, north(0.5));
    await report(stale, north(0.5));
    await report(fresh, north(1.24));
    await call(blocked, "POST", `/api/blocks/${a.user.id}`);
    await call(gone, "DELETE", "/api/nearby/location");
    await age(stale, 31);
    await age(fresh, 29);

    const res = await nearby(a);
    assert.deepEqual(res.body.users.map((u) => [u.username, u.distance]), [
      [close.user.username, "<100 m"], [mid.user.username, "300 m"], [fresh.user.username, "1.2 km"],
    ]);
    assert.deepEqual(res.body.users[0], {
      id: close.user.id, username: close.user.username, nickname: close.user.nickname, avatar_url: null,
      gender: "female", signature: "hi there", distance: "<100 m",
    });
    assert.ok(!/latitude|longitude|31\.2|121\.4/.test(res.text), "no coordinates in the answer");
    assert.deepEqual((await nearby(a, "?radius_km=50")).body.users.map((u) => u.distance).at(-1), "30 km");
    assert.deepEqual((await nearby(a, "?radius_km=0.2")).body.users.map((u) => u.username), [close.user.username]);
    assert.ok(!(await nearby(blocked)).body.users.some((u) => u.id === a.user.id), "blocked either way");
    assert.ok((await nearby(close)).body.users.some((u) => u.id === a.user.id));

    await age(a, 31);
    assert.equal((await nearby(a)).status, 409, "one's own report has lapsed");
  });
});
