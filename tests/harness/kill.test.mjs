// The outbox across crashes: the host is killed with SIGKILL at random moments while it sends
// messages the service refuses and while it resends them, restarted on the same data folder each
// time, and the service then holds every message exactly once.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { Harness, tempDir } from "../lib/harness.mjs";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { callService, startStandIn } from "../lib/service.mjs";

const { after, before, it } = withLimit(HARNESS_LIMIT_MS);

const MESSAGES = 200;
// Sends in flight at once, as a user who keeps typing while earlier ones are out.
const IN_FLIGHT = 4;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const between = (lo, hi) => lo + Math.floor(Math.random() * (hi - lo));

// One run of the host on the data folder; `kill` ends it at once, as a crash or a power cut.
class Run {
  static async start(dir, origin) {
    const r = new Run();
    r.h = await Harness.start(dir, [], origin);
    r.killed = false;
    return r;
  }
  // The reply, or null when the host died first.
  call(cmd, args) {
    return Promise.race([this.h.call(cmd, args), this.h.exited.then(() => null)]);
  }
  async kill() {
    this.killed = true;
    this.h.proc.kill("SIGKILL");
    await this.h.exited;
  }
}

describe("the outbox across kills", () => {
  let standIn, tmp, alice, chat;

  before(async () => {
    standIn = await startStandIn();
    tmp = tempDir();
    alice = (await callService(standIn.origin, "POST", "/api/auth/login", { body: { identifier: "alice", password: "alice123" } })).body;
    const convs = (await callService(standIn.origin, "GET", "/api/conversations", { token: alice.token })).body.conversations;
    chat = convs.find((c) => c.type === "single");
    assert.ok(chat, "demo data has a one-to-one chat for alice");
    const r = await Run.start(tmp.dir, standIn.origin);
    assert.equal((await r.call("use_user", { uid: alice.user.id })).ok, null);
    await r.call("kv_set", { key: "token", value: alice.token });
    await r.call("kv_set", { key: "user", value: JSON.stringify(alice.user) });
    assert.equal(await r.h.close(), 0);
  });
  after(async () => {
    tmp?.remove();
    await standIn?.stop();
  });

  it("delivers each of 200 messages exactly once through five or more kills", { timeout: 600_000 }, async () => {
    const content = (i) => `kill-safety ${i}`;
    const answered = new Set(); // send_message replied: the host has taken the message on
    const unanswered = new Set(); // asked, and the host died before it replied
    let kills = 0;

    // Every first send is refused, so every message goes through the outbox. What is left of
    // the refusals after the kills (a killed send may not have reached the service) falls on
    // the first resends.
    await callService(standIn.origin, "POST", "/__test/fail", {
      body: { path_prefix: `/api/conversations/${chat.id}/messages`, method: "POST", status: 503, count: MESSAGES },
    });

    // Sends, with the host killed at random moments until every message has been asked for.
    let next = 0;
    while (next < MESSAGES) {
      const r = await Run.start(tmp.dir, standIn.origin);
      const killAt = kills < 3 ? between(30, 400) : null;
      const killer = killAt === null ? null : sleep(killAt).then(() => r.kill());
      const worker = async () => {
        while (next < MESSAGES && !r.killed) {
          const i = next++;
          const reply = await r.call("send_message", { convId: chat.id, content: content(i) });
          if (reply === null) {
            unanswered.add(i);
            return;
          }
          assert.ok("ok" in reply, JSON.stringify(reply));
          answered.add(i);
        }
      };
      await Promise.all(Array.from({ length: IN_FLIGHT }, worker));
      if (killer) {
        await killer;
        kills++;
      } else {
        assert.equal(await r.h.close(), 0);
      }
    }
    assert.equal(answered.size + unanswered.size, MESSAGES);

    // Every first send was refused, so what the host has taken on is exactly its outbox now: it
    // must hold every answered message, and those cut off after the host kept them.
    const check = await Run.start(tmp.dir, standIn.origin);
    const pending = (await check.call("local_messages", { convId: chat.id, limit: 1000 })).ok.filter((m) => m.id < 0);
    assert.equal(await check.h.close(), 0);
    const kept = new Set(pending.map((m) => Number(/^kill-safety (\d+)$/.exec(m.content)?.[1])));
    assert.equal(kept.size, pending.length, "each message kept once");
    assert.deepEqual([...answered].filter((i) => !kept.has(i)), [], "answered messages missing from the outbox");

    // Resends: each run syncs, and most runs are killed part of the way through the outbox.
    // The answers come a little late, so a kill often falls between the service storing a
    // message and the host hearing so.
    await callService(standIn.origin, "POST", "/__test/latency", { body: { ms: 5 } });
    let resendKills = 0;
    for (let round = 0; ; round++) {
      assert.ok(round < 40, "the outbox never emptied");
      const r = await Run.start(tmp.dir, standIn.origin);
      if (resendKills < 3) {
        const sync = r.call("sync_all");
        await sleep(between(100, 900));
        await r.kill();
        await sync;
        kills++;
        resendKills++;
        continue;
      }
      const synced = await r.call("sync_all");
      assert.ok("ok" in synced, JSON.stringify(synced));
      const local = (await r.call("local_messages", { convId: chat.id })).ok;
      assert.equal(await r.h.close(), 0);
      if (local.every((m) => m.id > 0)) break;
    }
    await callService(standIn.origin, "POST", "/__test/latency", { body: { ms: 0 } });

    const remote = (await callService(standIn.origin, "GET", `/api/conversations/${chat.id}/messages`, { token: alice.token })).body.messages;
    const copies = new Map();
    for (const m of remote) {
      const match = /^kill-safety (\d+)$/.exec(m.content);
      if (match) copies.set(Number(match[1]), (copies.get(Number(match[1])) ?? 0) + 1);
    }
    const lost = [...kept].filter((i) => !copies.has(i));
    const neverKept = [...copies.keys()].filter((i) => !kept.has(i));
    const twice = [...copies].filter(([, n]) => n > 1).map(([i]) => i);
    const cutOffKept = [...unanswered].filter((i) => kept.has(i)).length;
    console.log(
      `kill-safety: ${kills} kills (${kills - resendKills} during sends, ${resendKills} during resends); ` +
        `${MESSAGES} messages, ${answered.size} answered, ${unanswered.size} cut off before their answer ` +
        `(${cutOffKept} of those already kept, the rest killed on their way in); ` +
        `${copies.size} delivered, ${lost.length} lost, ${twice.length} twice`,
    );
    assert.ok(kills >= 5, `${kills} kills`);
    // Kept messages, answered or not, arrive once; nothing the host never took on appears.
    assert.deepEqual(lost, [], "kept messages missing on the service");
    assert.deepEqual(twice, [], "messages stored more than once");
    assert.deepEqual(neverKept, []);
  });
});
