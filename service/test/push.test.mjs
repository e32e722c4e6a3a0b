import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, chatPair, login, openSocket, register, send, settle, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const post = (user, path, body) => api(svc.base, "POST", path, { token: user.token, body });

describe("handshake", () => {
  test("a missing, unknown or revoked token is refused with 401", async () => {
    const u = await register(svc.base);
    await post(u, "/api/auth/logout");
    for (const token of ["", "forged", u.token]) {
      await assert.rejects(openSocket(svc.base, token), (err) => err.status === 401, `token=${token}`);
    }
    const wrongPath = openSocket(svc.base.replace(/$/, "/wss"), "x");
    await assert.rejects(wrongPath, (err) => err.status === 404);
  });
});

describe("sessions", () => {
  test("logging out closes that session's sockets; another session of the same user stays", async () => {
    const u = await register(svc.base);
    const again = await login(svc.base, u.email, u.password);
    assert.equal(again.status, 200);
    const [ended, kept] = await Promise.all([openSocket(svc.base, u.token), openSocket(svc.base, again.body.token)]);
    try {
      const closed = new Promise((resolve) => ended.ws.once("close", (code) => resolve(code)));
      await post(u, "/api/auth/logout");
      assert.equal(await closed, 4001);
      await settle();
      assert.equal(kept.ws.readyState, kept.ws.OPEN);
    } finally {
      await Promise.all([ended.close(), kept.close()]);
    }
  });
});

describe("frames", () => {
  test("message changes reach every open socket of every member, and no one else", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const outsider = await register(svc.base);
    const [a1, a2, b1, out] = await Promise.all([
      openSocket(svc.base, a.token), openSocket(svc.base, a.token),
      openSocket(svc.base, b.token), openSocket(svc.base, outsider.token),
    ]);
    try {
      const m = (await send(svc.base, a, convId, { content: "ping", burn_after_reading: true })).body;
      await post(b, `/api/conversations/${convId}/messages/${m.id}/burn`);
      const e = (await send(svc.base, a, convId, { content: "draft" })).body;
      await api(svc.base, "PATCH", `/api/conversations/${convId}/messages/${e.id}`, { token: a.token, body: { content: "final" } });
      await post(a, `/api/conversations/${convId}/messages/${e.id}/recall`);

      const about = (id) => (f) => f.data?.message_id === id || f.data?.message?.id === id;
      for (const sock of [a1, a2, b1]) {
        const seen = [];
        for (const id of [m.id, e.id]) {
          await sock.next(about(id));
        }
        for (const text of sock.frames) {
          const f = JSON.parse(text);
          assert.equal(typeof f.type, "string");
          assert.ok(!["typing", "admin_notice"].includes(f.type), f.type);
          seen.push(f.type);
        }
        // new, burn, new, edit, recall: one frame each
        assert.equal(seen.length, 5, JSON.stringify(seen));
        assert.equal(new Set(seen).size, 4, "new, burnt, edited and recalled frames differ");
      }
      await settle();
      assert.deepEqual(out.frames, []);
    } finally {
      await Promise.all([a1, a2, b1, out].map((s) => s.close()));
    }
  });

  test("typing goes to the other members only, in the agreed shape", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const [sa, sb] = await Promise.all([openSocket(svc.base, a.token), openSocket(svc.base, b.token)]);
    try {
      assert.equal((await post(a, `/api/conversations/${convId}/typing`)).status, 200);
      const frame = await sb.next((f) => f.type === "typing");
      assert.deepEqual(frame, { type: "typing", data: { conversation_id: convId, user_id: a.user.id } });
      await settle();
      assert.deepEqual(sa.frames, []);
    } finally {
      await Promise.all([sa.close(), sb.close()]);
    }
  });

  test("friend-request changes are pushed", async () => {
    const a = await register(svc.base);
    const b = await register(svc.base);
    const [sa, sb] = await Promise.all([openSocket(svc.base, a.token), openSocket(svc.base, b.token)]);
    try {
      const { body } = await post(a, "/api/friends/requests", { to_user_id: b.user.id, message: "" });
      await sb.next((f) => f.data?.id === body.id && f.type !== "typing");
      await post(b, `/api/friends/requests/${body.id}/accept`);
      await sa.next((f) => f.data?.id === body.id);
      assert.ok(sb.frames.length >= 2);
    } finally {
      await Promise.all([sa.close(), sb.close()]);
    }
  });
});
