import type { Friend, Member } from "../../host/bridge";
import { readGroupInfo, readJoinRequest } from "./groupsApi";
import { builderName, invitableFriends, inviteLink, invitePayload, isOwner, leaveOutlook, membersLabel } from "./groupsRules";

const member = (user_id: string): Member => ({ user_id, username: user_id, nickname: null, avatar_url: null });
const friend = (user_id: string): Friend => ({ ...member(user_id), signature: null, remark: null });

describe("group rules", () => {
  it.each([
    ["  Hikers ", "Group Chat", "Hikers"],
    ["   ", "Group Chat", "Group Chat"],
    ["", "群聊", "群聊"],
  ])("builder name %j with generic %j is %j", (input, generic, name) => {
    expect(builderName(input, generic)).toBe(name);
  });

  it("reads the owner from the members and the meta with its defaults", () => {
    const info = readGroupInfo({
      meta: { announcement: "Hi", active_members: 4, milestones: {}, cap: 500 },
      members: [{ id: 1, is_owner: true }, { id: "2" }],
    });
    expect(info.meta).toEqual({ announcement: "Hi", active_members: 4, polls: false, cap: 500 });
    expect([isOwner(info, "1"), isOwner(info, "2"), isOwner(info, "3")]).toEqual([true, false, false]);
    expect(info.memberIds.map((m) => m.id)).toEqual(["1", "2"]);
    expect(readGroupInfo({ members: "nope" })).toEqual({ meta: null, memberIds: [] });
    expect(readGroupInfo({ meta: { milestones: { polls: true } } }).meta?.polls).toBe(true);
  });

  it("labels members with the cap only once the meta is known", () => {
    expect(membersLabel("Members", 3, 500)).toBe("Members (3/500)");
    expect(membersLabel("Members", 0, null)).toBe("Members (0)");
  });

  it("offers only friends who are not members", () => {
    expect(invitableFriends([friend("2"), friend("3")], [member("1"), member("2")]).map((f) => f.user_id)).toEqual(["3"]);
    expect(invitableFriends([friend("2")], [member("2")])).toEqual([]);
  });

  it("builds the invite's QR payload and web link", () => {
    expect(invitePayload("Ab3dE9xZ")).toBe("vorn-group:Ab3dE9xZ");
    expect(inviteLink("https://vorn.example/", "Ab3dE9xZ")).toBe("https://vorn.example/g/Ab3dE9xZ");
  });

  // The roster as the service lists it: the owner first, then by time of joining.
  const roster = (...ids: string[]) => ids.map((id, i) => ({ id, is_owner: i === 0, name: `u${id}` }));
  it.each([
    ["an owner hands over to the longest member, named from the local list", roster("1", "3", "2"), true, [{ ...member("3"), nickname: "Cai" }], { kind: "next-owner", name: "Cai" }],
    ["the heir not stored locally yet is named from the roster", roster("1", "3", "2"), true, [], { kind: "next-owner", name: "u3" }],
    ["the last member ends the group", roster("1"), true, [], { kind: "last" }],
    ["a member just leaves", roster("2", "1"), false, [], { kind: "member" }],
    ["nothing known about the roster", [], true, [], { kind: "member" }],
  ])("leaving: %s", (_n, r, owner, members, want) => {
    expect(leaveOutlook(r, "1", owner, members)).toEqual(want);
  });

  it("reads a join request's user", () => {
    expect(readJoinRequest({ id: 5, user: { nickname: "", username: "dave" } })).toEqual({ id: 5, nickname: "", username: "dave" });
  });
});
