// The profile area's service operations: the own profile and picture, share codes, and group
// invites. Plain requests carry the token when there is one; the invite lookup goes without it
// and the join needs it.
import { anonRequest, answer, authed, plain, seg, type Json } from "../../service/api";
import { type User } from "../../service/session";
import { t } from "../../base/i18n";

// Someone found by a share code.
export interface CodeUser {
  id: string;
  username: string;
  nickname: string;
  avatar_url: string;
}

export interface InviteInfo {
  code: string;
  name: string;
  members: number;
  need_approval: boolean;
}

export interface JoinAnswer {
  pending: boolean;
  already: boolean;
  conversation_id: string | null;
}

// The fields the profile page edits; any subset goes in one change.
export interface ProfileFields {
  nickname?: string;
  gender?: "male" | "female" | "secret";
  region?: string;
  signature?: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

// The record is stored whole, as sign-in stores it. One without an id would leave the next start
// with a session it cannot open, so it is refused.
function readUser(j: Json): User {
  if (text(j.id) === "") throw new Error(t("moments.opFail"));
  return { ...(j as unknown as User), id: text(j.id), username: text(j.username) };
}

export const myShareCode = async (): Promise<string> => text((await plain("/api/users/me/qrcode")).code);
export const rotateShareCode = async (): Promise<string> =>
  text((await plain("/api/users/me/qrcode/rotate", { method: "POST" })).code);

export async function userByCode(code: string): Promise<CodeUser> {
  const j = await plain(`/api/users/by-code/${seg(code)}`);
  return { id: text(j.id), username: text(j.username), nickname: text(j.nickname), avatar_url: text(j.avatar_url) };
}

export const updateMyProfile = async (fields: ProfileFields): Promise<User> =>
  readUser(await plain("/api/users/me/profile", { method: "PATCH", body: fields }));

export const setMyAvatar = async (avatar_url: string): Promise<User> =>
  readUser(await plain("/api/users/me/avatar", { method: "PATCH", body: { avatar_url } }));

export async function inviteInfo(code: string): Promise<InviteInfo> {
  const j = await answer(await anonRequest(`/api/invite/${seg(code)}/info`), t("group.inviteInvalid"));
  const members = Number(j.members);
  return {
    code: text(j.code) || code,
    name: text(j.name),
    members: Number.isFinite(members) ? members : 0,
    need_approval: j.need_approval === true,
  };
}

export async function joinByInvite(code: string): Promise<JoinAnswer> {
  const j = await authed(`/api/invite/${seg(code)}`, t("group.joinFail"));
  const conv = text(j.conversation_id);
  return { pending: j.pending === true, already: j.already === true, conversation_id: conv === "" ? null : conv };
}

// Tells the service which decoder read a user's code from the camera; nothing waits for it.
export function sendScanBeacon(path: string): void {
  anonRequest("/api/beacon", { method: "POST", body: { source: "u70scan", path } }).catch(() => {});
}
