// Pure rules of the contacts area: names and how a search text is looked up (the friend index is
// in friendIndex.ts, apart, as its pinyin tables are large and only the contacts tab needs them).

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

// "♂ 男 · 深圳": the gender mark and name for male or female only, then the region.
export function genderRegionLine(gender: string, region: string, translate: (key: "gender.male" | "gender.female") => string): string {
  const parts: string[] = [];
  if (gender === "male") parts.push("♂ " + translate("gender.male"));
  else if (gender === "female") parts.push("♀ " + translate("gender.female"));
  if (region) parts.push(region);
  return parts.join(" · ");
}

export const REMARK_MAX = 60;
