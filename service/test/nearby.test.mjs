import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, register, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const call = (user, method, path, body) => api(svc.base, method, path, { token: user.token, body });
const users = (n) => Promise.all(Array.from({ length: n }, () => register(svc.base, "n")));
const KM_PER_DEGREE = (2 * Math.PI * 6371.0088) / 360;
// The service keeps positions as grid cells of 0.0045 degrees of latitude (about 500 m) a side;
// HOME is the middle of one, so anything within 250 m north or south of it shares its cell.
const ROW_DEG = 0.0045;
const HOME = { latitude: -90 + (Math.floor((31.2304 + 90) / ROW_DEG) + 0.5) * ROW_DEG, longitude: 121.4737 };
/** A point `km` due north of HOME (south when negative). */
const north = (km) => ({ latitude: HOME.latitude + km / KM_PER_DEGREE, longitude: HOME.longitude });
const report = (u, where, extra = {}) => call(u, "PUT", "/api/nearby/location", { ...where, ...extra });
const nearby = (u, query = "") => call(u, "GET", `/api/nearby/users${query}`);
const age = (u, minutes) => api(svc.base, "POST", "/__test/nearby-age", { body: { user_id: u.user.id, minutes } });

describe("nearby people", () => {
  test("reports and radii are checked, and listing needs one's own report in force", async () => {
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
    for (const q of ["", "?radius_km=", "?radius_km=1", "?radius_km=5", "?radius_km=10", "?radius_km=50"]) {
      assert.deepEqual((await nearby(a, q)).body, { users: [] }, q);
    }
    for (const q of ["?radius_km=0", "?radius_km=-1", "?radius_km=abc", "?radius_km=0.2", "?radius_km=3", "?radius_km=100"]) {
      const res = await nearby(a, q);
      assert.equal(res.status, 400, q);
      assert.match(res.body.error, /radius_km must be one of 1, 5, 10, 50/);
    }
  });

  test("lists others in force within the radius, nearest first, by distance text only", async () => {
    const [a, close, mid, far, blocked, gone, stale, fresh] = await users(8);
    await report(a, HOME);
    await report(close, north(0.2), { gender: "female", signature: "hi there" });
    await report(mid, north(1.0));
    await report(far, north(30));
    await report(blocked, north(0.5));
    await report(gone, north(0.5));
    await report(stale, north(0.5));
    await report(fresh, north(3));
    await call(blocked, "POST", `/api/blocks/${a.user.id}`);
    await call(gone, "DELETE", "/api/nearby/location");
    await age(stale, 31);
    await age(fresh, 29);

    const res = await nearby(a);
    assert.deepEqual(res.body.users.map((u) => [u.username, u.distance]), [
      [close.user.username, "<500 m"], [mid.user.username, "1.0 km"], [fresh.user.username, "3.0 km"],
    ]);
    assert.deepEqual(res.body.users[0], {
      id: close.user.id, username: close.user.username, nickname: close.user.nickname, avatar_url: null,
      gender: "female", signature: "hi there", distance: "<500 m",
    });
    assert.ok(!/latitude|longitude|31\.2|121\.4/.test(res.text), "no coordinates in the answer");
    assert.deepEqual((await nearby(a, "?radius_km=50")).body.users.map((u) => u.distance).at(-1), "30 km");
    assert.deepEqual((await nearby(a, "?radius_km=1")).body.users.map((u) => u.username), [close.user.username]);
    assert.ok(!(await nearby(blocked)).body.users.some((u) => u.id === a.user.id), "blocked either way");
    assert.ok((await nearby(close)).body.users.some((u) => u.id === a.user.id));

    await age(a, 31);
    assert.equal((await nearby(a)).status, 409, "one's own report has lapsed");
  });

  test("bisecting from made-up positions finds a cell edge, never the person: two people 400 m apart in one cell look alike", async () => {
    // p and q share HOME's cell, 200 m north and south of its middle. Each probe is a fresh
    // account reporting once, so the limit on moving does not stop it; only the grid can.
    const [p, q] = await users(2);
    await report(p, north(0.2));
    await report(q, north(-0.2));
    const probe = async (km) => {
      const [spy] = await users(1);
      assert.equal((await report(spy, north(km))).status, 200);
      const seen = {};
      for (const radius of ["", "?radius_km=1", "?radius_km=5"]) {
        const listed = (await nearby(spy, radius)).body.users;
        seen[radius] = [p, q].map((u) => listed.find((x) => x.id === u.user.id)?.distance ?? "absent");
      }
      for (const [radius, [atP, atQ]] of Object.entries(seen)) assert.equal(atP, atQ, `probe ${km} km, radius "${radius}"`);
      return seen[""][0];
    };
    // Search for the spot north of HOME where p's distance text changes, down to a metre.
    let lo = 0;
    let hi = 1.2;
    const near = await probe(lo);
    assert.notEqual(await probe(hi), near);
    while (hi - lo > 0.001) {
      const mid = (lo + hi) / 2;
      if ((await probe(mid)) === near) lo = mid;
      else hi = mid;
    }
    // The change sits at the cell's northern edge, 250 m north of its middle: 50 m beyond p,
    // 450 m beyond q, and the answers never told the two apart.
    assert.ok(Math.abs(lo - 0.25) < 0.005, `edge found at ${lo} km`);
  });

  test("a report may move to another cell five times an hour; the same cell always renews it", async () => {
    const [a] = await users(1);
    for (let km = 0; km < 5; km++) assert.equal((await report(a, north(km))).status, 200, `move ${km + 1}`);
    const refused = await report(a, north(5));
    assert.equal(refused.status, 429);
    assert.match(refused.body.error, /location changed too often; you can share a new one in (59|60) minutes/);
    assert.ok(Number(refused.headers.get("retry-after")) > 3500);
    assert.equal((await report(a, north(4.1))).status, 200, "renewing in the last cell");
    await call(a, "DELETE", "/api/nearby/location");
    assert.equal((await report(a, north(6))).status, 429, "clearing first does not reset the count");
    assert.equal((await report(a, north(4))).status, 200);
  });
});
