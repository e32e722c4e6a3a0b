// Pure rules of the profile area: what a scanned or linked text means, the shown name and phone,
// and the join waiting for a sign-in.
import type { User } from "../../service/session";
import { INVITE_PAYLOAD_PREFIX } from "../groups/groupsRules";

// Share codes are 8 letters and digits by the service's contract; the stand-in issues 16, and a
// service may move to longer ones, so both are read. Group invite codes are 8.
export const SHARE_CODE_LENGTHS = [8, 16] as const;
export const INVITE_CODE_LENGTH = 8;
// The manual entry takes either kind of code.
export const MANUAL_CODE_MAX = Math.max(...SHARE_CODE_LENGTHS, INVITE_CODE_LENGTH);
// "8/16", for the manual entry's hint.
export const SHARE_CODE_LENGTHS_TEXT = SHARE_CODE_LENGTHS.join("/");

export const USER_PAYLOAD_PREFIX = "vorn-add:";
export const DEEP_LINK_PREFIX = "vorn://group/";
export const PENDING_JOIN_KEY = "vornPendingGroup";

export type Payload = { kind: "user"; code: string } | { kind: "group"; code: string };

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
const USER_PAYLOAD = new RegExp(`^${escape(USER_PAYLOAD_PREFIX)}((?:${SHARE_CODE_LENGTHS.map((n) => `[0-9a-z]{${n}}`).join("|")}))$`, "i");
const GROUP_PAYLOAD = new RegExp(`^${escape(INVITE_PAYLOAD_PREFIX)}([0-9a-z]{${INVITE_CODE_LENGTH}})$`, "i");
const DEEP_LINK = new RegExp(`^${escape(DEEP_LINK_PREFIX)}([0-9A-Za-z]{${INVITE_CODE_LENGTH}})$`);
const INVITE_CODE = new RegExp(`^[0-9A-Za-z]{${INVITE_CODE_LENGTH}}$`);

// A decoded QR text, read without regard to case; the whole text must be the payload. Codes are
// answered in lower case, as the service issues them.
export function readPayload(text: string): Payload | null {
  const user = USER_PAYLOAD.exec(text);
  if (user) return { kind: "user", code: user[1].toLowerCase() };
  const group = GROUP_PAYLOAD.exec(text);
  if (group) return { kind: "group", code: group[1].toLowerCase() };
  return null;
}

export function userPayload(code: string): string {
  return USER_PAYLOAD_PREFIX + code;
}

// A deep link is compared exactly, and its code keeps its case.
export function deepLinkCode(text: unknown): string | null {
  if (typeof text !== "string") return null;
  return DEEP_LINK.exec(text)?.[1] ?? null;
}

// What the manual entry looks up: trimmed, lower case; nothing when empty.
export function manualCode(input: string): string | null {
  const code = input.trim().toLowerCase();
  return code === "" ? null : code;
}

export function shownName(u: Pick<User, "nickname" | "username">): string {
  return u.nickname || u.username || "";
}

// "138****01"; "-" without a phone.
export function maskedPhone(phone: string | null | undefined): string {
  if (!phone) return "-";
  return `${phone.slice(0, 3)}****${phone.slice(-2)}`;
}

// The Me tab's profile line: the Vorn number, then the region when one is set.
export function idRegionLine(idLine: string, region: string | null | undefined): string {
  return region ? `${idLine} · ${region}` : idLine;
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

// A join that arrived signed out waits here (replacing an earlier one) for the next sign-in.
export function keepPendingJoin(storage: Store, code: string): void {
  try {
    storage.setItem(PENDING_JOIN_KEY, code);
  } catch {
    // Without session storage the link is dropped, as a link that came too early.
  }
}

// Taken once: the entry is gone after this; anything but an invite code is dropped.
export function takePendingJoin(storage: Store): string | null {
  try {
    const code = storage.getItem(PENDING_JOIN_KEY);
    if (code === null) return null;
    storage.removeItem(PENDING_JOIN_KEY);
    return INVITE_CODE.test(code) ? code : null;
  } catch {
    return null;
  }
}

// Edit sheet limits, in characters.
export const NAME_MAX = 30;
export const REGION_MAX = 30;
export const SIGNATURE_MAX = 60;
export const COPIED_MS = 1500;

type MembersTexts = (key: "group.membersCount" | "group.needApprovalTag", values?: Record<string, number>) => string;

// "12 members · owner approval needed"
export function membersLine(info: { members: number; need_approval: boolean }, translate: MembersTexts): string {
  const count = translate("group.membersCount", { n: info.members });
  return info.need_approval ? `${count} · ${translate("group.needApprovalTag")}` : count;
}
