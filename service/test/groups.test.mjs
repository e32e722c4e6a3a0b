import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, befriend, makeGroup, openSocket, register, send, settle, startService } from "./helpers.mjs";

let svc;
before(async () => (svc = await startService()));
after(() => svc.stop());

const call = (user, method, path, body) => api(svc.base, method, path, { token: user?.token, body });
const get = (user, path) => call(user, "GET", path);
const post = (user, path, body) => call(user, "POST", path, body);
const users = (n) => Promise.all(Array.from({ length: n }, () => register(svc.base, "g")));
const membersOf = async (user, convId) => (await get(user, `/api/conversations/${convId}/members`)).body;
const memberIdsOf = async (user, convId) => (await membersOf(user, convId)).members.map((m) => m.id).sort();
const ownerOf = async (user, convId) => (await membersOf(user, convId)).members.find((m) => m.is_owner).id;
const setGroup = (convId, fields) => api(svc.base, "POST", "/__test/group", { body: { conversation_id: convId, ...fields } });

describe("creating a group", () => {
  test("the creator owns it and every member sees it with its meta", async () => {
    const [a, b, c] = await users(3);
    await befriend(svc.base, a, b);
    await befriend(svc.base, a, c);
    const sockB = await openSocket(svc.base, b.token);
    try {
      const res = await post(a, "/api/conversations", { type: "group", name: "  Hikers  ", member_ids: [b.user.id, c.user.id, a.user.id, b.user.id] });
      assert.equal(res.status, 201);
      const convId = res.body.id;
      await sockB.next((f) => f.type === "conversation_created" && f.data.conversation_id === convId);
      const seen = (await get(b, "/api/conversations")).body.conversations.find((x) => x.id === convId);
      assert.equal(seen.type, "group");
      assert.equal(seen.name, "Hikers");
      assert.equal(seen.member_count, 3);
      const body = await membersOf(c, convId);
      assert.deepEqual(body.meta, { announcement: "", active_members: 0, milestones: { polls: false }, cap: 200 });
      assert.deepEqual(body.members.filter((m) => m.is_owner).map((m) => m.id), [a.user.id]);
      assert.deepEqual(body.members.map((m) => m.id).sort(), [a, b, c].map((u) => u.user.id).sort());
    } finally {
      await sockB.close();
    }
  });

  test("members must be the creator's friends; names and lists are checked", async () => {
    const [a, friend, stranger] = await users(3);
    await befriend(svc.base, a, friend);
    const cases = [
      [{ name: "G", member_ids: [friend.user.id, stranger.user.id] }, 403],
      [{ name: "G", member_ids: ["999999999"] }, 404],
      [{ name: "G", member_ids: [] }, 400],
      [{ name: "G", member_ids: [a.user.id] }, 400],
      [{ name: "G", member_ids: friend.user.id }, 400],
      [{ name: "   ", member_ids: [friend.user.id] }, 400],
      [{ name: "x".repeat(41), member_ids: [friend.user.id] }, 400],
      [{ member_ids: [friend.user.id] }, 400],
    ];
    for (const [body, status] of cases) {
      const res = await post(a, "/api/conversations", { type: "group", ...body });
      assert.equal(res.status, status, JSON.stringify(body));
      assert.equal(typeof res.body.error, "string");
    }
    const groups = (await get(friend, "/api/conversations")).body.conversations.filter((x) => x.type === "group");
    assert.deepEqual(groups, [], "no refused group was made");
  });
});

describe("owner rules", () => {
  test("only the owner sets the announcement, removes, transfers and sees join requests", async () => {
    const [a, b, c] = await users(3);
    const convId = await makeGroup(svc.base, a, [b, c]);
    const g = `/api/conversations/${convId}`;
    const refused = [
      ["POST", `${g}/announcement`, { text: "hi" }],
      ["DELETE", `${g}/members/${c.user.id}`],
      ["POST", `${g}/transfer`, { user_id: c.user.id }],
      ["GET", `${g}/join-requests`],
      ["POST", `${g}/invite`, { need_approval: true }],
    ];
    for (const [method, path, body] of refused) {
      const res = await call(b, method, path, body);
      assert.equal(res.status, 403, `${method} ${path}`);
      assert.match(res.body.error, /owner/);
    }
    assert.equal((await call(a, "DELETE", `${g}/members/${a.user.id}`)).status, 400, "the owner cannot remove itself");
    assert.equal((await call(a, "DELETE", `${g}/members/999999999`)).status, 404);
    assert.equal((await post(a, `${g}/transfer`, { user_id: a.user.id })).status, 400);
    assert.deepEqual(await memberIdsOf(a, convId), [a, b, c].map((u) => u.user.id).sort(), "nothing changed");
  });

  test("the announcement holds 0 to 200 characters and rename is open to members", async () => {
    const [a, b] = await users(2);
    const convId = await makeGroup(svc.base, a, [b]);
    const g = `/api/conversations/${convId}`;
    const full = "📢".repeat(200); // counted in characters, not UTF-16 units
    assert.equal((await post(a, `${g}/announcement`, { text: full })).status, 200);
    assert.equal((await membersOf(b, convId)).meta.announcement, full);
    assert.equal((await post(a, `${g}/announcement`, { text: `${full}!` })).status, 400);
    assert.equal((await post(a, `${g}/announcement`, { text: 5 })).status, 400);
    assert.equal((await post(a, `${g}/announcement`, { text: "  " })).status, 200);
    assert.equal((await membersOf(b, convId)).meta.announcement, "", "an empty text removes it");

    assert.equal((await call(b, "PATCH", g, { name: " Renamed " })).status, 200);
    const listed = (await get(a, "/api/conversations")).body.conversations.find((x) => x.id === convId);
    assert.equal(listed.name, "Renamed");
    assert.equal((await call(b, "PATCH", g, { name: "" })).status, 400);
  });

  test("a removed member can no longer read or post; outsiders never could", async () => {
    const [a, b, c, outsider] = await users(4);
    const convId = await makeGroup(svc.base, a, [b, c]);
    const sockC = await openSocket(svc.base, c.token);
    try {
      assert.equal((await call(a, "DELETE", `/api/conversations/${convId}/members/${c.user.id}`)).status, 200);
      await sockC.next((f) => f.type === "conversation_removed" && f.data.conversation_id === convId);
    } finally {
      await sockC.close();
    }
    for (const user of [c, outsider]) {
      assert.equal((await get(user, `/api/conversations/${convId}/members`)).status, 403);
      assert.equal((await get(user, `/api/conversations/${convId}/messages`)).status, 403);
      assert.equal((await send(svc.base, user, convId, { content: "still here?" })).status, 403);
      assert.equal((await call(user, "PATCH", `/api/conversations/${convId}`, { name: "mine" })).status, 403);
    }
    assert.ok(!(await get(c, "/api/conversations")).body.conversations.some((x) => x.id === convId));
    assert.equal((await call(a, "DELETE", `/api/conversations/${convId}/members/${c.user.id}`)).status, 404);
  });

  test("a transfer hands every owner right over", async () => {
    const [a, b] = await users(2);
    const convId = await makeGroup(svc.base, a, [b]);
    assert.equal((await post(a, `/api/conversations/${convId}/transfer`, { user_id: b.user.id })).status, 200);
    assert.equal(await ownerOf(a, convId), b.user.id);
    assert.equal((await post(a, `/api/conversations/${convId}/announcement`, { text: "x" })).status, 403);
    assert.equal((await post(b, `/api/conversations/${convId}/announcement`, { text: "x" })).status, 200);
  });

  test("each change pushes a frame to the members", async () => {
    const [a, b, c] = await users(3);
    const convId = await makeGroup(svc.base, a, [b]);
    await befriend(svc.base, b, c);
    const sockA = await openSocket(svc.base, a.token);
    try {
      const g = `/api/conversations/${convId}`;
      const changes = [
        () => call(b, "PATCH", g, { name: "New name" }),
        () => post(a, `${g}/announcement`, { text: "Meet at 8" }),
        () => post(b, `${g}/members`, { user_id: c.user.id }),
        () => post(a, `${g}/transfer`, { user_id: b.user.id }),
        () => post(c, `${g}/leave`),
      ];
      for (const [i, change] of changes.entries()) {
        const res = await change();
        assert.equal(res.status, 200, `change ${i}: ${res.text}`);
        await sockA.next(() => sockA.frames.filter((t) => JSON.parse(t).type === "conversation_updated").length === i + 1);
      }
    } finally {
      await sockA.close();
    }
  });
});

describe("adding and leaving", () => {
  test("members add only their own friends, once", async () => {
    const [a, b, friendOfB, stranger] = await users(4);
    const convId = await makeGroup(svc.base, a, [b]);
    await befriend(svc.base, b, friendOfB);
    const g = `/api/conversations/${convId}/members`;
    assert.equal((await post(b, g, { user_id: stranger.user.id })).status, 403);
    assert.equal((await post(a, g, { user_id: friendOfB.user.id })).status, 403, "a friend of another member");
    assert.equal((await post(b, g, { user_id: friendOfB.user.id })).status, 200);
    assert.equal((await post(b, g, { user_id: friendOfB.user.id })).status, 409);
    assert.equal((await post(b, g, { user_id: "999999999" })).status, 404);
    assert.equal((await post(b, g, { user_id: [] })).status, 400);
    assert.equal((await membersOf(friendOfB, convId)).members.length, 3);
  });

  test("an owner who leaves hands over to the longest-standing member; the last one ends the group", async () => {
    const [a, x, y, d] = await users(4);
    // Added together at creation, the later id first: the order added decides, not the id.
    const [b, c] = [x, y].sort((u, v) => Number(v.user.id) - Number(u.user.id));
    const convId = await makeGroup(svc.base, a, [b, c]);
    await befriend(svc.base, a, d);
    await post(a, `/api/conversations/${convId}/members`, { user_id: d.user.id });
    await send(svc.base, d, convId, { content: "joined late" });
    const listed = (await membersOf(d, convId)).members.map((m) => m.id);
    assert.deepEqual(listed, [a, b, c, d].map((u) => u.user.id), "the owner, then the order of succession");

    const leave = (u) => post(u, `/api/conversations/${convId}/leave`);
    assert.equal((await leave(a)).body.new_owner_id, b.user.id, "b was added first, at creation");
    assert.equal(await ownerOf(c, convId), b.user.id);
    assert.equal((await leave(c)).body.new_owner_id, null, "a member leaving changes no owner");
    assert.equal((await leave(b)).body.new_owner_id, d.user.id);
    assert.equal((await leave(a)).status, 403, "a departed member cannot leave twice");
    const last = await leave(d);
    assert.deepEqual(last.body, { ok: true, ended: true, new_owner_id: null });
    assert.equal((await get(d, `/api/conversations/${convId}/messages`)).status, 404, "the group is gone");
  });

  test("leaving or managing a one-to-one chat is refused", async () => {
    const [a, b] = await users(2);
    const { id } = (await post(a, "/api/conversations", { type: "single", member_ids: [b.user.id] })).body;
    assert.equal((await post(a, `/api/conversations/${id}/leave`)).status, 400);
    assert.equal((await call(a, "PATCH", `/api/conversations/${id}`, { name: "x" })).status, 400);
    assert.equal((await membersOf(a, id)).meta, undefined);
  });
});

describe("invites and join requests", () => {
  test("a member shares the open code; anyone with it sees only name, count and approval", async () => {
    const [a, b, joiner] = await users(3);
    const convId = await makeGroup(svc.base, a, [b], "Book club");
    const invite = (await post(b, `/api/conversations/${convId}/invite`, {})).body;
    assert.match(invite.code, /^[a-z0-9]{8}$/);
    assert.equal(invite.need_approval, false);
    assert.ok(invite.url.endsWith(`/g/${invite.code}`));
    assert.equal((await post(a, `/api/conversations/${convId}/invite`, {})).body.code, invite.code, "the same code until regenerated");

    const info = await api(svc.base, "GET", `/api/invite/${invite.code.toUpperCase()}/info`);
    assert.deepEqual(info.body, { code: invite.code, name: "Book club", members: 2, need_approval: false });
    assert.equal((await api(svc.base, "GET", `/api/invite/${invite.code}`)).status, 401, "joining needs a sign-in");

    const joined = await get(joiner, `/api/invite/${invite.code}`);
    assert.deepEqual(joined.body, { pending: false, already: false, conversation_id: convId });
    const again = await get(joiner, `/api/invite/${invite.code}`);
    assert.deepEqual(again.body, { pending: false, already: true, conversation_id: convId });
    assert.equal((await membersOf(a, convId)).members.length, 3, "no duplicate member");
    assert.equal((await api(svc.base, "GET", "/api/invite/zzzzzzzz/info")).status, 404);
  });

  test("an approval code voids the old one, and only the owner lets requesters in", async () => {
    const [a, b, x, y] = await users(4);
    const convId = await makeGroup(svc.base, a, [b]);
    const g = `/api/conversations/${convId}`;
    const open = (await post(a, `${g}/invite`, {})).body.code;
    const gated = (await post(a, `${g}/invite`, { need_approval: true })).body;
    assert.notEqual(gated.code, open);
    assert.equal(gated.need_approval, true);
    assert.equal((await api(svc.base, "GET", `/api/invite/${open}/info`)).status, 404);
    assert.equal((await get(x, `/api/invite/${open}`)).status, 404);
    assert.equal((await post(b, `${g}/invite`, {})).body.code, gated.code, "members share the current code");

    const sockA = await openSocket(svc.base, a.token);
    try {
      for (const u of [x, x, y]) assert.deepEqual((await get(u, `/api/invite/${gated.code}`)).body, { pending: true, already: false });
      await sockA.next((f) => f.type === "group_join_request");
    } finally {
      await sockA.close();
    }
    assert.equal((await get(x, `${g}/messages`)).status, 403, "a requester is not a member yet");
    const requests = (await get(a, `${g}/join-requests`)).body.requests;
    assert.deepEqual(requests.map((r) => r.user.username), [x.user.username, y.user.username], "one request each");
    const [rx, ry] = requests.map((r) => r.id);

    assert.equal((await post(b, `${g}/join-requests/${rx}/approve`)).status, 403);
    assert.equal((await post(a, `${g}/join-requests/${rx}/approve`)).status, 200);
    assert.equal((await post(a, `${g}/join-requests/${rx}/approve`)).status, 409);
    assert.equal((await post(a, `${g}/join-requests/${ry}/reject`)).status, 200);
    assert.equal((await post(a, `${g}/join-requests/999999/approve`)).status, 404);
    assert.deepEqual(await memberIdsOf(x, convId), [a, b, x].map((u) => u.user.id).sort());
    assert.equal((await get(y, `${g}/members`)).status, 403);
    assert.deepEqual((await get(a, `${g}/join-requests`)).body.requests, []);
  });

  test("a removed member cannot come back with the code they held; the owner renews a code keeping approval", async () => {
    const [a, b, c, joiner] = await users(4);
    const convId = await makeGroup(svc.base, a, [b, c]);
    const g = `/api/conversations/${convId}`;
    const code = (await post(b, `${g}/invite`, {})).body.code;
    assert.equal((await call(a, "DELETE", `${g}/members/${c.user.id}`)).status, 200);
    const back = await get(c, `/api/invite/${code}`);
    assert.equal(back.status, 403);
    assert.match(back.body.error, /removed/);
    assert.equal((await get(joiner, `/api/invite/${code}`)).body.already, false, "the code still works for others");

    assert.equal((await post(b, `${g}/invite/renew`)).status, 403, "owner only");
    const gated = (await post(a, `${g}/invite`, { need_approval: true })).body.code;
    const renewed = await post(a, `${g}/invite/renew`);
    assert.equal(renewed.status, 200);
    assert.deepEqual(Object.keys(renewed.body).sort(), ["code", "need_approval", "url"]);
    assert.notEqual(renewed.body.code, gated);
    assert.equal(renewed.body.need_approval, true, "approval stays as it was");
    assert.ok(renewed.body.url.endsWith(`/g/${renewed.body.code}`));
    assert.equal((await api(svc.base, "GET", `/api/invite/${gated}/info`)).status, 404, "the old code is void");
    assert.deepEqual((await get(c, `/api/invite/${renewed.body.code}`)).body, { pending: true, already: false }, "a new code may be asked with");

    // A member who adds someone removed overrules the removal for the code too.
    await call(a, "DELETE", `${g}/members/${joiner.user.id}`);
    await befriend(svc.base, b, joiner);
    assert.equal((await post(b, `${g}/members`, { user_id: joiner.user.id })).status, 200);
    await post(joiner, `${g}/leave`);
    assert.deepEqual((await get(joiner, `/api/invite/${renewed.body.code}`)).body, { pending: true, already: false });
  });

  test("a full group refuses additions, joins and approvals", async () => {
    const [a, b, c, d, e] = await users(5);
    const convId = await makeGroup(svc.base, a, [b]);
    const g = `/api/conversations/${convId}`;
    const gated = (await post(a, `${g}/invite`, { need_approval: true })).body.code;
    await get(d, `/api/invite/${gated}`);
    const [request] = (await get(a, `${g}/join-requests`)).body.requests;
    const open = (await post(a, `${g}/invite`, { need_approval: false })).body.code;
    assert.equal((await setGroup(convId, { cap: 2 })).body.meta.cap, 2);
    await befriend(svc.base, a, c);

    const refusals = [
      await post(a, `${g}/members`, { user_id: c.user.id }),
      await get(e, `/api/invite/${open}`),
      await post(a, `${g}/join-requests/${request.id}/approve`),
    ];
    for (const res of refusals) {
      assert.equal(res.status, 409, res.text);
      assert.match(res.body.error, /full/);
    }
    assert.equal((await get(b, `/api/invite/${open}`)).body.already, true, "a member is still answered");
    assert.equal((await membersOf(a, convId)).members.length, 2);
  });
});

describe("activity and polls", () => {
  test("active members are the members who wrote within the week; polls unlock at 5, for good", async () => {
    const [a, b, c] = await users(3);
    const convId = await makeGroup(svc.base, a, [b, c]);
    for (const u of [a, a, b]) await send(svc.base, u, convId, { content: "hi" });
    assert.equal((await membersOf(a, convId)).meta.active_members, 2);
    await call(a, "DELETE", `/api/conversations/${convId}/members/${b.user.id}`);
    assert.equal((await membersOf(a, convId)).meta.active_members, 1, "only current members count");

    const poll = { question: "Where?", options: ["Hills", "Lake"], multiple: false };
    const create = () => post(a, `/api/conversations/${convId}/polls`, poll);
    assert.equal((await create()).status, 403);
    assert.deepEqual((await setGroup(convId, { active_members: 4 })).body.meta.milestones, { polls: false });
    assert.equal((await create()).status, 403);
    assert.deepEqual((await setGroup(convId, { active_members: 5 })).body.meta.milestones, { polls: true });
    assert.deepEqual((await setGroup(convId, { active_members: 0 })).body.meta, {
      announcement: "", active_members: 0, milestones: { polls: true }, cap: 200,
    });
    assert.equal((await create()).status, 201);
    assert.equal((await setGroup(convId, { active_members: null })).body.meta.active_members, 1);
  });

  test("a poll is posted into the chat and counts each member's latest choice", async () => {
    const [a, b, c, outsider] = await users(4);
    const convId = await makeGroup(svc.base, a, [b, c]);
    await setGroup(convId, { active_members: 5 });
    const sockC = await openSocket(svc.base, c.token);
    try {
      const created = await post(a, `/api/conversations/${convId}/polls`, {
        question: " Lunch? ", options: [" Noodles", "Dumplings ", "Salad"], multiple: false,
      });
      assert.equal(created.status, 201, created.text);
      const pollId = created.body.id;
      const posted = await sockC.next((f) => f.type === "message_new" && f.data.message.type === "poll");
      assert.equal(posted.data.message.content, String(pollId));
      const history = (await get(b, `/api/conversations/${convId}/messages`)).body.messages;
      assert.equal(history.at(-1).content, String(pollId));
      // The chat list previews the poll as a poll, not as its bare id.
      const listed = (await get(b, "/api/conversations")).body.conversations.find((x) => x.id === convId);
      assert.equal(listed.last_message.content, "[poll]");

      assert.equal((await post(b, `/api/polls/${pollId}/vote`, { option_idxs: [1] })).status, 200);
      await sockC.next((f) => f.type === "poll_updated" && f.data.poll_id === pollId);
      await post(b, `/api/polls/${pollId}/vote`, { option_idxs: [2] });
      await post(c, `/api/polls/${pollId}/vote`, { option_idxs: [2] });
      const seenByB = (await get(b, `/api/polls/${pollId}`)).body;
      assert.deepEqual(
        { ...seenByB, created_at: undefined },
        {
          id: pollId, conversation_id: convId, question: "Lunch?", options: ["Noodles", "Dumplings", "Salad"],
          multiple: false, counts: { 0: 0, 1: 0, 2: 2 }, my_votes: [2], total_voters: 2, closed: false,
          closed_at: null, creator: { id: a.user.id, username: a.user.username, nickname: a.user.nickname, avatar_url: null },
          created_at: undefined,
        },
      );
      assert.deepEqual((await get(a, `/api/polls/${pollId}`)).body.my_votes, []);
      assert.equal((await get(outsider, `/api/polls/${pollId}`)).status, 403);
      assert.equal((await post(outsider, `/api/polls/${pollId}/vote`, { option_idxs: [0] })).status, 403);
      assert.equal((await get(a, "/api/polls/999999")).status, 404);
    } finally {
      await sockC.close();
    }
  });

  test("questions, options and choices are checked; only the creator closes; a closed poll takes no votes", async () => {
    const [a, b] = await users(2);
    const convId = await makeGroup(svc.base, a, [b]);
    await setGroup(convId, { active_members: 5 });
    const badPolls = [
      { question: "Q", options: ["only one"] },
      { question: "Q", options: Array.from({ length: 11 }, (_, i) => `o${i}`) },
      { question: "Q", options: ["a", "  "] },
      { question: "Q", options: ["same", " same "] },
      { question: "Q", options: ["a", 2] },
      { question: "Q", options: "a\nb" },
      { question: "  ", options: ["a", "b"] },
      { question: "x".repeat(101), options: ["a", "b"] },
      { question: "Q", options: ["a", "b"], multiple: "yes" },
    ];
    for (const body of badPolls) {
      const res = await post(a, `/api/conversations/${convId}/polls`, body);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal(typeof res.body.error, "string");
    }
    const make = async (multiple) =>
      (await post(a, `/api/conversations/${convId}/polls`, { question: "Q", options: ["a", "b", "c"], multiple })).body.id;
    const single = await make(false);
    const multi = await make(true);
    const badVotes = [[single, []], [single, [3]], [single, [-1]], [single, ["0"]], [single, [0.5]], [single, [0, 1]], [multi, [1, 1]], [multi, undefined]];
    for (const [id, option_idxs] of badVotes) {
      assert.equal((await post(b, `/api/polls/${id}/vote`, { option_idxs })).status, 400, JSON.stringify(option_idxs));
    }
    assert.deepEqual((await post(b, `/api/polls/${multi}/vote`, { option_idxs: [2, 0] })).body.my_votes, [0, 2]);
    assert.equal((await post(b, `/api/polls/${multi}/close`)).status, 403);
    const closed = await post(a, `/api/polls/${multi}/close`);
    assert.equal(closed.body.closed, true);
    assert.equal((await post(a, `/api/polls/${multi}/close`)).status, 200, "closing again changes nothing");
    const late = await post(b, `/api/polls/${multi}/vote`, { option_idxs: [1] });
    assert.equal(late.status, 409);
    assert.deepEqual((await get(b, `/api/polls/${multi}`)).body.counts, { 0: 1, 1: 0, 2: 1 });
    assert.deepEqual((await get(b, `/api/polls/${single}`)).body.total_voters, 0);
  });
});

describe("pushes stay within the group", () => {
  test("outsiders hear nothing of a group's changes", async () => {
    const [a, b, outsider] = await users(3);
    const sockOut = await openSocket(svc.base, outsider.token);
    try {
      const convId = await makeGroup(svc.base, a, [b]);
      await post(a, `/api/conversations/${convId}/announcement`, { text: "members only" });
      await settle();
      assert.deepEqual(sockOut.frames, []);
    } finally {
      await sockOut.close();
    }
  });
});
