// Pure rules of the groups area: the builder's name, the owner flag, the sheet's lines and the
// invite's link, text and QR payload.
import type { Friend, Member } from "../../host/bridge";
import { countLabel } from "../../base/i18n";
import { displayName } from "../contacts/contactsRules";
import type { GroupInfo } from "./groupsApi";

// An empty name gives the group the generic name in the language shown now.
export function builderName(input: string, generic: string): string {
  return input.trim() || generic;
}

export function isOwner(info: GroupInfo, selfId: string): boolean {
  return info.memberIds.some((m) => m.id === selfId && m.is_owner);
}

// "群成员（3/500）": the cap only once the meta says it.
export function membersLabel(label: string, count: number, cap: number | null): string {
  return countLabel(label, `${count}${cap === null ? "" : `/${cap}`}`);
}

// Friends not in the group yet, in the friend list's order.
export function invitableFriends(friends: Friend[], members: Member[]): Friend[] {
  const inGroup = new Set(members.map((m) => m.user_id));
  return friends.filter((f) => !inGroup.has(f.user_id));
}

export function memberDisplayName(m: Member): string {
  return displayName(m);
}

export const INVITE_PAYLOAD_PREFIX = "vorn-group:";

export function invitePayload(code: string): string {
  return INVITE_PAYLOAD_PREFIX + code;
}

export function inviteLink(webOrigin: string, code: string): string {
  return `${webOrigin.replace(/\/+$/, "")}/g/${encodeURIComponent(code)}`;
}

export const ANNOUNCEMENT_MAX = 200;

export type LeaveOutlook = { kind: "member" } | { kind: "next-owner"; name: string } | { kind: "last" };

// What leaving does, as the service decides it: an owner hands the group to the member who has
// been in it longest (the roster comes in that order after the owner); the last one out ends it.
// Names come from the local member list when it has the member.
export function leaveOutlook(roster: GroupInfo["memberIds"], selfId: string, owner: boolean, members: Member[]): LeaveOutlook {
  const others = roster.filter((m) => m.id !== selfId);
  if (roster.length > 0 && others.length === 0) return { kind: "last" };
  if (!owner || others.length === 0) return { kind: "member" };
  const heir = others[0];
  const local = members.find((m) => m.user_id === heir.id);
  return { kind: "next-owner", name: (local && displayName(local)) || heir.name || heir.id };
}
