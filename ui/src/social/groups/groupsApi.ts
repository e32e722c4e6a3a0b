// The groups area's service operations. Authenticated requests: a missing token or a 401 ends the
// session. Changes that the host's store must learn about (the group, its name, its members) wait
// for a sync, but the service's answer decides success: a sync that fails leaves the catching up
// to the next one.
import { host } from "../../host/bridge";
import { authed, httpStatus, list, REQUEST_TIMEOUT_MS, seg, withDeadline, type Json } from "../../service/api";
import { t } from "../../base/i18n";

export const convPath = (id: string) => `/api/conversations/${seg(id)}`;

export interface GroupMeta {
  announcement: string;
  active_members: number;
  polls: boolean;
  cap: number;
}

export interface GroupInfo {
  meta: GroupMeta | null;
  // In the service's order: the owner first, then by time of joining.
  memberIds: { id: string; is_owner: boolean; name: string }[];
}

export interface LeaveAnswer {
  // The last member left: the group is gone.
  ended: boolean;
  newOwnerId: string | null;
}

export interface JoinRequest {
  id: number;
  nickname: string;
  username: string;
}

export interface Invite {
  code: string;
  need_approval: boolean;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const obj = (v: unknown): Json => (v && typeof v === "object" && !Array.isArray(v) ? (v as Json) : {});

export function readGroupInfo(b: Json): GroupInfo {
  const m = b.meta && typeof b.meta === "object" ? (b.meta as Json) : null;
  return {
    meta: m && {
      announcement: str(m.announcement),
      active_members: num(m.active_members),
      polls: obj(m.milestones).polls === true,
      cap: num(m.cap),
    },
    memberIds: list(b.members).map((e) => ({ id: str(e.id), is_owner: e.is_owner === true, name: str(e.nickname) || str(e.username) })),
  };
}

export function readJoinRequest(r: Json): JoinRequest {
  const user = obj(r.user);
  return { id: num(r.id), nickname: str(user.nickname), username: str(user.username) };
}

// Lets the store learn of an accepted change before the screen moves on; its failure (or a sync
// that takes too long) is not the change's.
export const catchUp = (): Promise<void> =>
  withDeadline(REQUEST_TIMEOUT_MS, undefined, () => host.syncAll()).then(
    () => {},
    () => {},
  );

export async function createGroup(name: string, memberIds: string[]): Promise<string> {
  const b = await authed("/api/conversations", httpStatus, {
    method: "POST",
    body: { type: "group", name, member_ids: memberIds },
  });
  await catchUp();
  return str(b.id);
}

export async function renameGroup(id: string, name: string): Promise<void> {
  await authed(convPath(id), t("group.renameFail"), { method: "PATCH", body: { name } });
  await catchUp();
}

export const fetchGroupMeta = async (id: string, signal?: AbortSignal): Promise<GroupInfo> =>
  readGroupInfo(await authed(`${convPath(id)}/members`, t("ui.loadFail"), { signal }));

export async function addGroupMember(id: string, uid: string): Promise<void> {
  await authed(`${convPath(id)}/members`, t("group.addFail"), { method: "POST", body: { user_id: uid } });
  await catchUp();
}

export const kickGroupMember = async (id: string, uid: string): Promise<void> => {
  await authed(`${convPath(id)}/members/${seg(uid)}`, t("moments.opFail"), { method: "DELETE" });
};

export async function leaveGroup(id: string): Promise<LeaveAnswer> {
  const b = await authed(`${convPath(id)}/leave`, t("group.leaveFail"), { method: "POST" });
  await catchUp();
  return { ended: b.ended === true, newOwnerId: b.new_owner_id === null || b.new_owner_id === undefined ? null : str(b.new_owner_id) };
}

export const transferOwner = async (id: string, uid: string): Promise<void> => {
  await authed(`${convPath(id)}/transfer`, t("moments.opFail"), { method: "POST", body: { user_id: uid } });
};

export const setAnnouncement = async (id: string, text: string): Promise<void> => {
  await authed(`${convPath(id)}/announcement`, t("moments.opFail"), { method: "POST", body: { text } });
};

export const fetchJoinRequests = async (id: string, signal?: AbortSignal): Promise<JoinRequest[]> =>
  list((await authed(`${convPath(id)}/join-requests`, t("ui.loadFail"), { signal })).requests).map(readJoinRequest);

export const approveJoinRequest = async (id: string, rid: number): Promise<void> => {
  await authed(`${convPath(id)}/join-requests/${rid}/approve`, t("moments.opFail"), { method: "POST" });
};

export const rejectJoinRequest = async (id: string, rid: number): Promise<void> => {
  await authed(`${convPath(id)}/join-requests/${rid}/reject`, t("moments.opFail"), { method: "POST" });
};

export async function createInvite(id: string, opts?: { needApproval?: boolean }): Promise<Invite> {
  const body = opts?.needApproval === undefined ? {} : { need_approval: opts.needApproval };
  const b = await authed(`${convPath(id)}/invite`, t("group.inviteFail"), { method: "POST", body });
  return { code: str(b.code), need_approval: b.need_approval === true };
}
