import type { Friend, Member } from "../../bridge";
import { readGroupInfo, readJoinRequest } from "./groupsApi";
import { builderName, invitableFriends, inviteLink, invitePayload, isOwner, membersLabel } from "./groupsRules";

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

  it("reads a join request's user", () => {
    expect(readJoinRequest({ id: 5, user: { nickname: "", username: "dave" } })).toEqual({ id: 5, nickname: "", username: "dave" });
  });
});
