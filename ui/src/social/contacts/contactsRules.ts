// Pure rules of the contacts area: names, the friend index, how a search text is looked up, and
// which failures offer signing in again.
import { pinyin } from "pinyin-pro";
import type { Friend } from "../../bridge";
import { failureStatus } from "../../shell/errors";

interface Named {
  nickname?: string | null;
  username?: string | null;
}

export function displayName(r: Named): string {
  return r.nickname ? r.nickname : (r.username ?? "");
}

// The profile sheet shows the viewer's own name for the person first.
export function profileName(p: Named & { remark?: string | null }): string {
  return p.remark ? p.remark : displayName(p);
}

export const OTHER_LETTER = "#";

// ASCII letters index under their capital, a Chinese name under the pinyin initial of its first
// character (read as a surname: 曾 is Zeng, 单 is Shan); everything else (digits, emoji, accented
// letters, no name) under "#".
export function indexLetter(name: string): string {
  const first = name.charAt(0) || "?";
  if (/^[a-z]$/i.test(first)) return first.toUpperCase();
  if (!/^\p{Script=Han}/u.test(name)) return OTHER_LETTER;
  const initial = pinyin(name, { pattern: "first", toneType: "none", type: "array", surname: "head" })[0] ?? "";
  return /^[a-z]$/i.test(initial) ? initial.toUpperCase() : OTHER_LETTER;
}

export interface FriendGroup {
  letter: string;
  friends: Friend[];
}

// Groups in locale order of their letters with "#" last; friends keep the store's order inside.
export function indexGroups(friends: Friend[]): FriendGroup[] {
  const groups = new Map<string, Friend[]>();
  for (const f of friends) {
    const letter = indexLetter(displayName(f));
    const group = groups.get(letter);
    if (group) group.push(f);
    else groups.set(letter, [f]);
  }
  return [...groups.entries()]
    .map(([letter, list]) => ({ letter, friends: list }))
    .sort((a, b) => {
      if (a.letter === b.letter) return 0;
      if (a.letter === OTHER_LETTER) return 1;
      if (b.letter === OTHER_LETTER) return -1;
      return a.letter.localeCompare(b.letter);
    });
}

export const MIN_SEARCH_CHARS = 2;

export type SearchPlan = { kind: "tooShort" } | { kind: "phone"; phone: string } | { kind: "name"; q: string };

// A whole text of 8 to 20 decimal digits is a phone number; anything else is a name.
export function searchPlan(raw: string): SearchPlan {
  const q = raw.trim();
  if (q.length < MIN_SEARCH_CHARS) return { kind: "tooShort" };
  return /^[0-9]{8,20}$/.test(q) ? { kind: "phone", phone: q } : { kind: "name", q };
}

// Whether the "no such user" line shows: a finished, failure-free search of a long enough text.
export function showsNoUser(s: { text: string; results: unknown[]; error: string; searching: boolean }): boolean {
  return s.results.length === 0 && !s.error && !s.searching && s.text.trim().length >= MIN_SEARCH_CHARS;
}

// A failed chat opening the service refused for want of a valid session offers signing in again.
export function offersRelogin(e: unknown): boolean {
  return failureStatus(e) === 401;
}

// "♂ 男 · 深圳": the gender mark and name for male or female only, then the region.
export function genderRegionLine(gender: string, region: string, translate: (key: "gender.male" | "gender.female") => string): string {
  const parts: string[] = [];
  if (gender === "male") parts.push("♂ " + translate("gender.male"));
  else if (gender === "female") parts.push("♀ " + translate("gender.female"));
  if (region) parts.push(region);
  return parts.join(" · ");
}

export const REMARK_MAX = 60;
