import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import Database from "better-sqlite3";
import { api, chatPair, send, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const op = (user, convId, msgId, action, body) =>
  api(svc.base, action === "edit" ? "PATCH" : "POST",
    `/api/conversations/${convId}/messages/${msgId}${action === "edit" ? "" : `/${action}`}`,
    { token: user.token, body });
const history = async (user, convId) =>
  (await api(svc.base, "GET", `/api/conversations/${convId}/messages`, { token: user.token })).body.messages;

/** Moves a message's send time into the past, as if it had been sent then. */
function backdate(msgId, ms) {
  const db = new Database(svc.dbPath);
  db.prepare("UPDATE messages SET created_at = ? WHERE id = ?").run(new Date(Date.now() - ms).toISOString(), msgId);
  db.close();
}

describe("edit", () => {
  test("the sender edits; everyone sees the new text and the edit time", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const m = (await send(svc.base, a, convId, { content: "teh typo" })).body;
    assert.equal((await op(b, convId, m.id, "edit", { content: "hijacked" })).status, 403);
    const res = await op(a, convId, m.id, "edit", { content: "the typo" });
    assert.equal(res.status, 200);
    const seen = (await history(b, convId)).find((x) => x.id === m.id);
    assert.equal(seen.content, "the typo");
    assert.ok(seen.edited_at !== null && !Number.isNaN(Date.parse(seen.edited_at)));
    assert.equal((await op(a, convId, m.id, "edit", { content: " " })).status, 400);
    assert.equal((await op(a, convId, m.id, "edit", {})).status, 400);
  });
});

describe("recall", () => {
  test("the sender recalls within 2 minutes; the text is gone for everyone", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const m = (await send(svc.base, a, convId, { content: "oops" })).body;
    backdate(m.id, 100_000); // still inside the window
    const byOther = await op(b, convId, m.id, "recall");
    assert.equal(byOther.status, 403);
    assert.equal(typeof byOther.body.error, "string");
    assert.equal((await op(a, convId, m.id, "recall")).status, 200);
    const seen = (await history(b, convId)).find((x) => x.id === m.id);
    assert.ok(seen.recalled_at !== null);
    assert.equal(seen.content, "");
    assert.equal((await op(a, convId, m.id, "recall")).status, 200, "recalling twice is harmless");
    assert.equal((await op(a, convId, m.id, "edit", { content: "back" })).status, 409);
  });

  test("after 2 minutes a recall is refused with 403 and an error text", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const m = (await send(svc.base, a, convId, { content: "too late" })).body;
    backdate(m.id, 2 * 60 * 1000 + 5_000);
    const res = await op(a, convId, m.id, "recall");
    assert.equal(res.status, 403);
    assert.match(res.body.error, /2 minutes/);
    const seen = (await history(b, convId)).find((x) => x.id === m.id);
    assert.equal(seen.recalled_at, null);
    assert.equal(seen.content, "too late");
  });
});

describe("burn after reading", () => {
  test("only a recipient burns it; text and media are gone for good", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const up = await fetch(`${svc.base}/api/files?kind=image`, {
      method: "POST", headers: { Authorization: `Bearer ${a.token}`, "Content-Type": "image/png" },
      body: Buffer.from("png"),
    });
    const { url } = await up.json();
    const m = (await send(svc.base, a, convId, {
      type: "image", content: "[图片]", media_url: url, burn_after_reading: true,
    })).body;
    assert.equal((await op(a, convId, m.id, "burn")).status, 403, "not by the sender");
    assert.equal((await op(b, convId, m.id, "burn")).status, 200);
    for (const viewer of [a, b]) {
      const seen = (await history(viewer, convId)).find((x) => x.id === m.id);
      assert.ok(seen.burned_at !== null);
      assert.equal(seen.content, "");
      assert.equal(seen.media_url, null);
    }
    const db = new Database(svc.dbPath, { readonly: true });
    const row = db.prepare("SELECT content, media_url FROM messages WHERE id = ?").get(m.id);
    db.close();
    assert.deepEqual({ ...row }, { content: "", media_url: null });
    assert.equal((await op(b, convId, m.id, "burn")).status, 200, "burning twice is harmless");
  });

  test("an ordinary message cannot be burnt", async () => {
    const { a, b, convId } = await chatPair(svc.base);
    const m = (await send(svc.base, a, convId, { content: "keep me" })).body;
    assert.equal((await op(b, convId, m.id, "burn")).status, 400);
    assert.equal((await history(b, convId)).find((x) => x.id === m.id).content, "keep me");
  });
});
