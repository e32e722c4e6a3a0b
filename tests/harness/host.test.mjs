import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { Harness, tempDir } from "../lib/harness.mjs";

const { after, before, it } = withLimit(HARNESS_LIMIT_MS);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("start-up and store", () => {
  it("first start on an empty folder opens the placeholder user's store", async () => {
    const tmp = tempDir();
    const h = await Harness.start(join(tmp.dir, "app"));
    try {
      assert.deepEqual(await h.call("boot_error"), { id: 1, ok: null });
      assert.equal(await h.close(), 0);
      assert.deepEqual(
        h.stderr.trim().split("\n"),
        ["[vorn] run() start", "[vorn] setup: init db", "[vorn] setup: db ok"],
      );
      assert.equal(readFileSync(join(tmp.dir, "app/current-user"), "utf8"), "0");
      assert.ok(existsSync(join(tmp.dir, "app/vorn-0.db")));
    } finally {
      await h.close();
      tmp.remove();
    }
  });

  it("a lost key file falls back to memory and reports the boot error until restart", async () => {
    const tmp = tempDir();
    let h;
    try {
      const first = await Harness.start(tmp.dir);
      assert.equal((await first.call("use_user", { uid: "alice" })).ok, null);
      await first.call("kv_set", { key: "token", value: "t" });
      await first.close();
      rmSync(join(tmp.dir, "vorn.key"));

      h = await Harness.start(tmp.dir);
      assert.match(h.stderr, /\[vorn\] db init failed, fallback to in-memory: .*not a database\n\[vorn\] setup: db ok/);
      const boot = await h.call("boot_error");
      assert.match(boot.ok, /not a database/);
      // The fallback store works but holds nothing of the old one.
      assert.equal((await h.call("kv_get", { key: "token" })).ok, null);
      await h.call("kv_set", { key: "k", value: "mem" });
      // The id in current-user: nothing is reopened, the in-memory store stays in use.
      assert.equal((await h.call("use_user", { uid: "alice" })).ok, null);
      assert.equal((await h.call("kv_get", { key: "k" })).ok, "mem");
      // "0" is always reopened; its old file fails under the new key and nothing changes.
      assert.match((await h.call("use_user", { uid: "0" })).err, /not a database/);
      assert.equal((await h.call("kv_get", { key: "k" })).ok, "mem");
      assert.equal(readFileSync(join(tmp.dir, "current-user"), "utf8"), "alice");
      // A new user gets a fresh database under the new key, replacing the fallback.
      assert.equal((await h.call("use_user", { uid: "bob" })).ok, null);
      assert.equal((await h.call("kv_get", { key: "k" })).ok, null);
      assert.equal((await h.call("boot_error")).ok, boot.ok);
      assert.equal(readFileSync(join(tmp.dir, "current-user"), "utf8"), "bob");
    } finally {
      await h?.close();
      tmp.remove();
    }
  });
});

describe("a damaged store", () => {
  it("is found after start, reported, kept as a copy and never written again", async () => {
    const tmp = tempDir();
    let h;
    try {
      const first = await Harness.start(tmp.dir);
      await first.call("use_user", { uid: "1" });
      await Promise.all(Array.from({ length: 300 }, (_, i) => first.call("kv_set", { key: `k${i}`, value: "x".repeat(2000) })));
      assert.equal(await first.close(), 0);
      const file = join(tmp.dir, "vorn-1.db");
      const bytes = readFileSync(file);
      bytes.fill(0x5a, bytes.length >> 1, (bytes.length >> 1) + 8192);
      writeFileSync(file, bytes);

      h = await Harness.start(tmp.dir, ["--check-store-now"]);
      const end = Date.now() + 20000;
      while (!h.events.some((e) => e.event === "db-damaged") && Date.now() < end) await sleep(50);
      const damaged = h.events.filter((e) => e.event === "db-damaged");
      assert.equal(damaged.length, 1);
      assert.match(damaged[0].payload, /^the store is damaged \(.+\); a copy was kept as vorn-1\.db\.damaged$/);
      assert.equal((await h.call("boot_error")).ok, damaged[0].payload);
      assert.match((await h.call("kv_set", { key: "token", value: "t" })).err, /readonly/);
      assert.equal(await h.close(), 0);
      assert.ok(readFileSync(file).equals(bytes));
      assert.ok(readFileSync(join(tmp.dir, "vorn-1.db.damaged")).equals(bytes));
    } finally {
      await h?.close();
      tmp.remove();
    }
  });
});

describe("command surface", () => {
  let tmp;
  let h;
  before(async () => {
    tmp = tempDir();
    h = await Harness.start(tmp.dir);
  });
  after(async () => {
    assert.equal(await h.close(), 0);
    tmp.remove();
  });

  it("kv_get of a key never written is null, not an empty string", async () => {
    assert.equal((await h.call("kv_get", { key: "never" })).ok, null);
    await h.call("kv_set", { key: "token", value: "" });
    assert.equal((await h.call("kv_get", { key: "token" })).ok, "");
  });

  it("rejects wrong arguments before anything is stored", async () => {
    const cases = [
      [{ itemType: "message", itemId: 1, snapshot: "{}" }, /senderName/],
      [{ itemType: "message", itemId: 1.5, snapshot: "{}", senderName: "a" }, /itemId/],
      [{ itemType: 3, itemId: 1, snapshot: "{}", senderName: "a" }, /itemType/],
    ];
    for (const [args, pattern] of cases) {
      const r = await h.call("add_favorite", args);
      assert.match(r.err, pattern);
      assert.match(r.err, /add_favorite/);
    }
    assert.deepEqual((await h.call("get_favorites")).ok, []);
  });

  it("an unknown command is rejected and runs nothing", async () => {
    const r = await h.call("drop_everything", {});
    assert.equal(typeof r.err, "string");
    assert.ok(!("ok" in r));
  });

  it("echoes string ids and answers malformed lines", async () => {
    assert.deepEqual(await h.send({ id: "x-1", cmd: "kv_get", args: { key: "nope" } }), { id: "x-1", ok: null });
    const bad = await h.raw("{not json", null);
    assert.equal(bad.id, null);
    assert.equal(typeof bad.err, "string");
  });

  it("answers a request nested 100,000 deep under its id and keeps serving", async () => {
    const deep = `${"[".repeat(100000)}${"]".repeat(100000)}`;
    const r = await h.raw(`{"id":"deep","cmd":"kv_set","args":{"key":"k","value":${deep}}}`, "deep");
    assert.match(r.err, /^invalid request: JSON nested deeper than 256 levels$/);
    assert.equal((await h.call("kv_get", { key: "k" })).ok, null);
  });

  it("keeps the AI configuration, key and all, out of the key-value commands", async () => {
    await h.call("ai_config_set", { cfg: { api_key: "sk-kept-inside" } });
    for (const r of [await h.call("kv_get", { key: "ai_config" }), await h.call("kv_set", { key: "ai_config", value: "{}" })]) {
      assert.match(r.err, /ai_config/);
      assert.doesNotMatch(JSON.stringify(r), /sk-kept-inside/);
    }
    assert.equal((await h.call("ai_config_get")).ok.has_key, true);
  });

  it("favorites: replaced on a second save, listed newest first, conv_id null when not given", async () => {
    const add = (itemId, convId) =>
      h.call("add_favorite", { itemType: "message", itemId, convId, snapshot: `{"n":${itemId}}`, senderName: "Ann" });
    assert.equal((await add(10, "c1")).ok, null);
    assert.equal((await add(11, null)).ok, null);
    await add(10, "c1");
    const favs = (await h.call("get_favorites")).ok;
    assert.deepEqual(favs.map((f) => f.item_id), [10, 11]);
    assert.equal(favs[1].conv_id, null);
    assert.deepEqual(Object.keys(favs[0]), ["id", "item_type", "item_id", "conv_id", "snapshot", "sender_name", "created_at"]);
    assert.match(favs[0].created_at, /\+00:00$/);
    assert.equal((await h.call("is_favorited", { itemType: "message", itemId: 11 })).ok, true);
    assert.equal((await h.call("remove_favorite", { itemType: "message", itemId: 99 })).ok, null);
  });
});
