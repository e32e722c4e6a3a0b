// Requests whose body arrives late must be judged on the state when it has arrived: the checks
// and the write happen together, after the body, never with a check made while it was pending.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, heldRequest, makeGroup, register, send, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const call = (user, method, path, body) => api(svc.base, method, path, { token: user.token, body });
const users = (n) => Promise.all(Array.from({ length: n }, () => register(svc.base, "r")));
const held = (user, method, path, body) => heldRequest(svc.base, method, path, { token: user.token, body });

async function groupWithPoll(owner, members) {
  const convId = await makeGroup(svc.base, owner, members);
  await api(svc.base, "POST", "/__test/group", { body: { conversation_id: convId, active_members: 5 } });
  const poll = await call(owner, "POST", `/api/conversations/${convId}/polls`, { question: "Q", options: ["a", "b"] });
  assert.equal(poll.status, 201, poll.text);
  return { convId, pollId: poll.body.id };
}

describe("a body that arrives late", () => {
  test("a vote whose body arrives after the poll closed, or after the voter was removed, is not counted", async () => {
    const cases = [
      ["closed meanwhile", (owner, voter, convId, pollId) => call(owner, "POST", `/api/polls/${pollId}/close`), 409],
      ["voter removed meanwhile", (owner, voter, convId) => call(owner, "DELETE", `/api/conversations/${convId}/members/${voter.user.id}`), 403],
    ];
    for (const [name, meanwhile, status] of cases) {
      const [owner, voter] = await users(2);
      const { convId, pollId } = await groupWithPoll(owner, [voter]);
      const vote = await held(voter, "POST", `/api/polls/${pollId}/vote`, { option_idxs: [0] });
      assert.equal((await meanwhile(owner, voter, convId, pollId)).status, 200, name);
      assert.equal((await vote.release()).status, status, name);
      const poll = (await call(owner, "GET", `/api/polls/${pollId}`)).body;
      assert.deepEqual([poll.counts, poll.total_voters], [{ 0: 0, 1: 0 }, 0], name);
    }
  });

  test("two transfers held together leave exactly one owner", async () => {
    const [owner, b, c] = await users(3);
    const convId = await makeGroup(svc.base, owner, [b, c]);
    const toB = await held(owner, "POST", `/api/conversations/${convId}/transfer`, { user_id: b.user.id });
    const toC = await held(owner, "POST", `/api/conversations/${convId}/transfer`, { user_id: c.user.id });
    const statuses = [(await toB.release()).status, (await toC.release()).status];
    assert.deepEqual(statuses, [200, 403]);
    const { members } = (await call(b, "GET", `/api/conversations/${convId}/members`)).body;
    assert.deepEqual(members.filter((m) => m.is_owner).map((m) => m.id), [b.user.id]);
  });

  test("a message from a member removed, or a session ended, while its body arrived is not stored", async () => {
    const [owner, b] = await users(2);
    const convId = await makeGroup(svc.base, owner, [b]);
    const removed = await held(b, "POST", `/api/conversations/${convId}/messages`, { content: "late" });
    await call(owner, "DELETE", `/api/conversations/${convId}/members/${b.user.id}`);
    assert.equal((await removed.release()).status, 403);

    const signedOut = await held(owner, "POST", `/api/conversations/${convId}/messages`, { content: "late too" });
    await api(svc.base, "POST", "/api/auth/logout", { token: owner.token });
    assert.equal((await signedOut.release()).status, 401);

    const again = (await api(svc.base, "POST", "/api/auth/login", { body: { identifier: owner.user.username, password: owner.password } })).body;
    const { messages } = (await call(again, "GET", `/api/conversations/${convId}/messages`)).body;
    assert.deepEqual(messages.map((m) => m.content), []);
    assert.equal((await send(svc.base, again, convId, { content: "on time" })).status, 201);
  });
});
