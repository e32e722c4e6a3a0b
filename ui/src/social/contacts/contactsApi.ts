// The contacts area's service operations: user lookups, profiles, remarks, blocks and the
// one-to-one conversation. Plain requests: the token goes along when there is one and a 401 is an
// ordinary failure. Friends and requests themselves come from the host's store.
import { list, plain, seg, type Json } from "../../service/api";

export interface UserHit {
  id: string;
  username: string;
  nickname: string;
}

export interface Profile {
  id: string;
  username: string;
  nickname: string;
  remark: string;
  avatar_url: string;
  signature: string;
  gender: string;
  region: string;
  is_self: boolean;
  friend_since: string | null;
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

export function readHit(j: Json): UserHit {
  return { id: text(j.id), username: text(j.username), nickname: text(j.nickname) };
}

export function readProfile(j: Json): Profile {
  const since = text(j.friend_since);
  return {
    id: text(j.id),
    username: text(j.username),
    nickname: text(j.nickname),
    remark: text(j.remark),
    avatar_url: text(j.avatar_url),
    signature: text(j.signature),
    gender: text(j.gender),
    region: text(j.region),
    is_self: j.is_self === true,
    friend_since: since === "" ? null : since,
  };
}

export const searchUsers = async (q: string): Promise<UserHit[]> =>
  list((await plain(`/api/users/search?q=${seg(q)}`)).users).map(readHit);

export async function findByPhone(phone: string): Promise<UserHit[]> {
  const b = await plain("/api/users/by-phone", { method: "POST", body: { phone } });
  return b.user && typeof b.user === "object" ? [readHit(b.user as Json)] : [];
}

export const fetchUserProfile = async (uid: string): Promise<Profile> => readProfile(await plain(`/api/users/${seg(uid)}`));

export async function setFriendRemark(uid: string, remark: string): Promise<string | null> {
  const b = await plain(`/api/friends/${seg(uid)}/remark`, { method: "PATCH", body: { remark } });
  return typeof b.remark === "string" ? b.remark : null;
}

export const blockUser = async (uid: string): Promise<boolean> =>
  Boolean((await plain(`/api/blocks/${seg(uid)}`, { method: "POST" })).was_friend);

export interface BlockedUser {
  id: string;
  username: string;
  nickname: string;
  avatar_url: string;
}

const readBlocked = (j: Json): BlockedUser => ({ ...readHit(j), avatar_url: text(j.avatar_url) });

export const fetchBlocks = async (): Promise<BlockedUser[]> => list((await plain("/api/blocks")).blocks).map(readBlocked);

// Ends the friendship on both sides without a block: either may ask again later.
export const removeFriend = async (uid: string): Promise<void> => {
  await plain(`/api/friends/${seg(uid)}`, { method: "DELETE" });
};

export const unblockUser = async (uid: string): Promise<void> => {
  await plain(`/api/blocks/${seg(uid)}`, { method: "DELETE" });
};

export const createConversation = async (uid: string): Promise<string> =>
  text((await plain("/api/conversations", { method: "POST", body: { type: "single", member_ids: [uid] } })).id);
