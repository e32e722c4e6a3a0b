import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocket, register, settle, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const get = (user, path) => api(svc.base, "GET", path, { token: user.token });
const post = (user, path) => api(svc.base, "POST", path, { token: user.token });
const publish = async (body) => (await api(svc.base, "POST", "/__test/notifications", { body })).body.id;
const inbox = async (user) => (await get(user, "/api/notifications")).body;

describe("notification centre", () => {
  test("announcements and ads carry their fields and a read mark per user", async () => {
    const [x, y] = [await register(svc.base), await register(svc.base)];
    const before = await inbox(x);
    const news = await publish({ kind: "announcement", title: "Maintenance", text: "Tonight 2:00" });
    const ad = await publish({
      kind: "ad", title: "", text: "50% off", image_url: "/files/ad.png", target_url: "https://vorn.example/sale", user_id: x.user.id,
    });
    await publish({ kind: "announcement", title: "Only for y", text: "hello", user_id: y.user.id });

    const seen = await inbox(x);
    assert.equal(seen.unread, before.unread + 2);
    assert.deepEqual(seen.notifications.slice(0, 2).map((n) => ({ ...n, created_at: typeof n.created_at })), [
      { id: ad, kind: "ad", title: "", text: "50% off", image_url: "/files/ad.png", target_url: "https://vorn.example/sale", read: false, created_at: "string" },
      { id: news, kind: "announcement", title: "Maintenance", text: "Tonight 2:00", read: false, created_at: "string" },
    ]);
    assert.ok(!seen.notifications.some((n) => n.title === "Only for y"), "someone else's notice stays theirs");

    const read = await post(x, `/api/notifications/${news}/read`);
    assert.deepEqual(read.body, { ok: true, unread: before.unread + 1 });
    assert.equal((await post(x, `/api/notifications/${news}/read`)).body.unread, before.unread + 1, "reading twice counts once");
    assert.equal((await inbox(x)).notifications.find((n) => n.id === news).read, true);
    assert.equal((await inbox(y)).notifications.find((n) => n.id === news).read, false, "read marks are per user");

    assert.equal((await post(y, `/api/notifications/${ad}/read`)).status, 404, "not y's to read");
    assert.equal((await post(x, "/api/notifications/999999/read")).status, 404);
    assert.equal((await post(x, "/api/notifications/read-all")).status, 200);
    assert.equal((await inbox(x)).unread, 0);
    assert.ok((await inbox(y)).unread >= 2);
    assert.equal((await api(svc.base, "GET", "/api/notifications")).status, 401);
  });

  test("an operator notice is pushed as admin_notice and kept as an announcement", async () => {
    const [x, y] = [await register(svc.base), await register(svc.base)];
    const [sx, sy] = [await openSocket(svc.base, x.token), await openSocket(svc.base, y.token)];
    try {
      const unread = (await inbox(x)).unread;
      const res = await api(svc.base, "POST", "/__test/admin-notice", {
        body: { title: "Heads up", text: "Service update at noon", target_url: "https://vorn.example/news" },
      });
      assert.ok(res.body.delivered >= 2);
      for (const sock of [sx, sy]) {
        const frame = await sock.next((f) => f.type === "admin_notice");
        assert.deepEqual(frame.data, { title: "Heads up", text: "Service update at noon", target_url: "https://vorn.example/news" });
      }
      assert.equal((await inbox(x)).unread, unread + 1);

      await api(svc.base, "POST", "/__test/admin-notice", { body: { text: "just a banner", user_id: y.user.id, store: false } });
      const frame = await sy.next((f) => f.type === "admin_notice" && f.data.text === "just a banner");
      assert.deepEqual(frame.data, { title: "", text: "just a banner" });
      await settle();
      assert.ok(!sx.frames.some((t) => t.includes("just a banner")), "addressed to y only");
      assert.equal((await inbox(x)).unread, unread + 1, "an unstored notice adds nothing");
    } finally {
      await Promise.all([sx.close(), sy.close()]);
    }
  });
});
