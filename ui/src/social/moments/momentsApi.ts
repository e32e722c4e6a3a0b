// The moments area's service operations: pages of the feed, publishing, likes and comments.
// Authenticated requests: a missing token or a 401 ends the session.
import { authed, list, type Json } from "../../service/api";
import { t } from "../../base/i18n";

export interface MomentAuthor {
  id: string;
  username: string;
  nickname: string;
  avatar_url: string;
}

export interface Moment {
  id: number;
  author: MomentAuthor;
  content: string;
  // Media paths on the service host, in display order.
  images: string[];
  created_at: string;
  liked: boolean;
  like_count: number;
  comment_count: number;
}

export interface MomentComment {
  id: number;
  author: { id: string; username: string; nickname: string };
  content: string;
  // Empty for a plain comment.
  reply_to_username: string;
}

export interface FeedPage {
  moments: Moment[];
  has_more: boolean;
}

const str = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
const obj = (v: unknown): Json => (v && typeof v === "object" && !Array.isArray(v) ? (v as Json) : {});

function readAuthor(v: unknown): MomentAuthor {
  const a = obj(v);
  return { id: str(a.id), username: str(a.username), nickname: str(a.nickname), avatar_url: str(a.avatar_url) };
}

// A moment without a usable id cannot be paged from, liked or deleted, so it is left out.
export function readMoment(j: Json): Moment | null {
  const id = typeof j.id === "number" ? j.id : Number(j.id);
  if (!Number.isSafeInteger(id) || id <= 0) return null;
  return {
    id,
    author: readAuthor(j.author),
    content: str(j.content),
    images: Array.isArray(j.images) ? j.images.filter((p): p is string => typeof p === "string" && p !== "") : [],
    created_at: str(j.created_at),
    liked: j.liked === true,
    like_count: count(j.like_count),
    comment_count: count(j.comment_count),
  };
}

export function readPage(j: Json): FeedPage {
  return {
    moments: list(j.moments)
      .map((m) => readMoment(obj(m)))
      .filter((m): m is Moment => m !== null),
    has_more: j.has_more === true,
  };
}

export function readComment(j: Json): MomentComment {
  const a = obj(j.author);
  return {
    id: typeof j.id === "number" ? j.id : Number(j.id),
    author: { id: str(a.id), username: str(a.username), nickname: str(a.nickname) },
    content: str(j.content),
    reply_to_username: str(j.reply_to_username),
  };
}

export async function fetchMoments(beforeId?: number | null, mine = false, author?: string | null, signal?: AbortSignal): Promise<FeedPage> {
  const q = new URLSearchParams();
  if (beforeId != null) q.set("before_id", String(beforeId));
  if (mine) q.set("mine", "true");
  if (author) q.set("author", author);
  return readPage(await authed(`/api/moments?${q.toString()}`, t("ui.loadFail"), { signal }));
}

// The published moment as the service answers it (null when the answer does not hold one).
export const publishMoment = async (content: string, imageUrls: string[]): Promise<Moment | null> =>
  readMoment(await authed("/api/moments", t("moments.opFail"), { method: "POST", body: { content, image_urls: imageUrls } }));

export const deleteMoment = async (id: number) => {
  await authed(`/api/moments/${id}`, t("moments.delFail"), { method: "DELETE" });
};

// The like state after the toggle, and the service's count when it gives one.
export async function toggleMomentLike(id: number): Promise<{ liked: boolean; likeCount: number | null }> {
  const b = await authed(`/api/moments/${id}/like`, t("moments.opFail"), { method: "POST" });
  const n = b.like_count;
  return { liked: b.liked === true, likeCount: typeof n === "number" && Number.isFinite(n) && n >= 0 ? Math.floor(n) : null };
}

export const fetchMomentComments = async (id: number) =>
  list((await authed(`/api/moments/${id}/comments`, t("ui.loadFail"))).comments).map(readComment);

export const addMomentComment = async (id: number, content: string, replyTo?: number | null) => {
  await authed(`/api/moments/${id}/comments`, t("moments.opFail"), {
    method: "POST",
    body: { content, reply_to_comment_id: replyTo ?? null },
  });
};

export const deleteMomentComment = async (cid: number) => {
  await authed(`/api/moments/comments/${cid}`, t("moments.delFail"), { method: "DELETE" });
};
