// Pure rules of the moments feed: which cache key a view uses, how pages join, the time labels,
// the image grid, the nine-image limit and the like and comment counts.
import type { TKey } from "../../base/i18n";
import { parseTime } from "../../base/time";
import { displayName } from "../contacts/contactsRules";
import { readPage, type FeedPage, type Moment } from "./momentsApi";

export { displayName };

export const MAX_IMAGES = 9;
// The header turns solid before the cover leaves from under it (a 220-pixel cover under a header
// of about 56), so its white text never stands on the page's light background.
export const SOLID_HEADER_PX = 150;
// Images that the media cache stored meanwhile are picked up by a second look.
export const RECHECK_MS = 1500;

// Which list the feed shows: everybody's, the user's own (Mine), or one author's.
export interface FeedView {
  mine: boolean;
  authorId: string | null;
}

export function cacheKey(view: FeedView): string {
  if (view.authorId) return "moments_cache_a_" + view.authorId;
  return view.mine ? "moments_cache_mine" : "moments_cache";
}

// The cached first page, when it holds something to show; anything else is ignored.
export function readCachedPage(raw: string | null | undefined): FeedPage | null {
  if (!raw) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const page = readPage(v as Record<string, unknown>);
  return page.moments.length > 0 ? page : null;
}

// A first page replaces the list; a later one is appended. A moment already shown is never shown
// twice, so a page that overlaps the list (the feed moved between two loads) adds only what is new.
export function mergePage(shown: Moment[], page: Moment[], first: boolean): Moment[] {
  const seen = new Set<number>(first ? [] : shown.map((m) => m.id));
  const added = page.filter((m) => !seen.has(m.id) && (seen.add(m.id), true));
  return first ? added : [...shown, ...added];
}

// The moment the next page starts before: the last one shown.
export function nextBeforeId(shown: Moment[]): number | null {
  return shown.length ? shown[shown.length - 1].id : null;
}

type Translate = (key: TKey, values?: Record<string, string | number>) => string;

// "Just now", minutes, hours, then the calendar date (with the year when it is another year).
export function relativeTime(createdAt: string, now: Date, t: Translate): string {
  const d = parseTime(createdAt);
  if (Number.isNaN(d.getTime())) return "";
  const s = Math.floor((now.getTime() - d.getTime()) / 1000);
  if (s < 60) return t("moments.justNow");
  if (s < 3600) return t("moments.minAgo", { n: Math.floor(s / 60) });
  if (s < 86400) return t("moments.hourAgo", { n: Math.floor(s / 3600) });
  // The month's name is there for a language that writes it; the Chinese form uses numbers.
  const parts = { y: d.getFullYear(), m: d.getMonth() + 1, d: d.getDate(), mon: d.toLocaleString("en-US", { month: "short" }) };
  return d.getFullYear() === now.getFullYear() ? t("moments.date", parts) : t("moments.dateYear", parts);
}

// One image large, two to four in two columns, more in three.
export function gridColumns(count: number): 0 | 1 | 2 | 3 {
  if (count <= 0) return 0;
  if (count === 1) return 1;
  return count <= 4 ? 2 : 3;
}

// The files of one pick that still fit beside the images already present, in the order given.
export function pickBatch<T>(files: readonly T[], present: number): T[] {
  return files.slice(0, Math.max(0, MAX_IMAGES - present));
}

export function appendImages(present: string[], added: string[]): string[] {
  return [...present, ...added].slice(0, MAX_IMAGES);
}

export function canPublish(text: string, images: string[]): boolean {
  return text.trim() !== "" || images.length > 0;
}

// The like state the service answered, with its count; only an answer without a count moves the
// shown one by one (which drifts when others like at the same time).
export function withLike(m: Moment, liked: boolean, likeCount: number | null = null): Moment {
  if (likeCount !== null) return { ...m, liked, like_count: likeCount };
  if (liked === m.liked) return m;
  return { ...m, liked, like_count: Math.max(0, m.like_count + (liked ? 1 : -1)) };
}

// A moment just published, shown at the top of a view that would list it, before any reload.
export function withPublished(list: Moment[], m: Moment, view: FeedView, selfId: string): Moment[] {
  if (view.authorId !== null && view.authorId !== selfId) return list;
  return [m, ...list.filter((x) => x.id !== m.id)];
}

// "Uploading… 42%": the share of a batch of n pictures, the i-th (from 0) at `share` of its bytes.
export function batchPercent(i: number, share: number, n: number): number {
  return n > 0 ? Math.min(100, Math.floor(((i + share) / n) * 100)) : 0;
}

export function withComments(m: Moment, delta: number): Moment {
  return { ...m, comment_count: Math.max(0, m.comment_count + delta) };
}

export function likeLabel(m: Pick<Moment, "liked" | "like_count">): string {
  return (m.liked ? "♥" : "♡") + (m.like_count > 0 ? ` ${m.like_count}` : "");
}

export function commentLabel(m: Pick<Moment, "comment_count">): string {
  return "💬" + (m.comment_count > 0 ? ` ${m.comment_count}` : "");
}

// Changes one moment of a list by id.
export function updateMoment(list: Moment[], id: number, change: (m: Moment) => Moment): Moment[] {
  return list.map((m) => (m.id === id ? change(m) : m));
}
