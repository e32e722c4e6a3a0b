// The moments feed: posts, likes and comments among friends.
import type { Deps } from "../deps";
import { badRequest, notFound } from "../http/answers";
import {
  charCount,
  optionalBoolean,
  optionalInteger,
  optionalString,
  parseId,
  readText,
  type JsonObject,
} from "../http/request";
import type { Router } from "../http/router";
import type { DB } from "../store/db";
import { requireUploadedImage } from "../store/files";
import {
  addComment,
  COMMENT_MAX,
  deleteComment,
  deleteMoment,
  feedPage,
  insertMoment,
  isLiked,
  likeCount,
  listComments,
  MOMENT_IMAGES_MAX,
  MOMENT_TEXT_MAX,
  momentAudience,
  momentView,
  requireVisibleMoment,
  setLike,
  type FeedQuery,
  type MomentRow,
} from "../store/moments";
import { findUserById } from "../store/users";

function readFlag(raw: string | null, name: string): boolean {
  if (raw === null || raw === "" || raw === "false" || raw === "0") return false;
  if (raw === "true" || raw === "1") return true;
  throw badRequest(`${name} must be true or false`);
}

function readFeedQuery(db: DB, url: URL, viewerId: number): FeedQuery {
  const before = url.searchParams.get("before_id");
  const beforeId = before === null || before === "" ? null : parseId(before);
  if (before !== null && before !== "" && beforeId === null) throw badRequest("before_id must be a moment id");
  const author = url.searchParams.get("author");
  let authorId: number | null = null;
  if (author !== null && author !== "") {
    authorId = parseId(author);
    if (authorId === null) throw badRequest("author must be a user id");
    if (!findUserById(db, authorId)) throw notFound("user not found");
  }
  return { viewerId, beforeId, mine: readFlag(url.searchParams.get("mine"), "mine"), authorId };
}

function readNewMoment(db: DB, body: JsonObject): { content: string; images: string[] } {
  const content = (optionalString(body, "content") ?? "").trim();
  if (charCount(content) > MOMENT_TEXT_MAX) throw badRequest(`content must be at most ${MOMENT_TEXT_MAX} characters`);
  const raw = body.image_urls ?? [];
  if (!Array.isArray(raw)) throw badRequest("image_urls must be a list of uploaded image paths");
  if (raw.length > MOMENT_IMAGES_MAX) throw badRequest(`a moment holds at most ${MOMENT_IMAGES_MAX} images`);
  const images = raw.map((path, i) => requireUploadedImage(db, path, `image_urls[${i}]`));
  if (content === "" && images.length === 0) throw badRequest("a moment needs text or at least one image");
  return { content, images };
}

export function registerMomentRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;
  const tellAudience = (authorId: number, type: string, momentId: number) =>
    hub.sendFrame(momentAudience(db, authorId), type, { moment_id: momentId, author_id: String(authorId) });

  router.authed("GET", "/api/moments", ({ url, userId }) => {
    const { rows, hasMore } = feedPage(db, readFeedQuery(db, url, userId));
    return { status: 200, body: { moments: rows.map((r) => momentView(db, r, userId)), has_more: hasMore } };
  });

  router.authedWrite("POST", "/api/moments", ({ userId }, body) => {
    const { content, images } = readNewMoment(db, body);
    const id = insertMoment(db, { authorId: userId, content, images });
    tellAudience(userId, "moment_new", id);
    const row = db.prepare("SELECT * FROM moments WHERE id = ?").get(id) as MomentRow;
    return { status: 201, body: momentView(db, row, userId) };
  });

  router.authed("DELETE", "/api/moments/:id", ({ params, userId }) => {
    const moment = requireVisibleMoment(db, params.id, userId);
    deleteMoment(db, moment, userId);
    tellAudience(moment.author_id, "moment_deleted", moment.id);
    return { status: 200, body: { ok: true } };
  });

  // Without a body the like flips; `{"liked": true|false}` sets it, so a repeated request
  // cannot undo itself.
  router.authedWrite("POST", "/api/moments/:id/like", ({ params, userId }, body) => {
    const moment = requireVisibleMoment(db, params.id, userId);
    const wanted = optionalBoolean(body, "liked");
    const liked = wanted ?? !isLiked(db, moment.id, userId);
    setLike(db, moment, userId, liked);
    tellAudience(moment.author_id, "moment_updated", moment.id);
    return { status: 200, body: { liked, like_count: likeCount(db, moment.id, userId) } };
  });

  router.authed("GET", "/api/moments/:id/comments", ({ params, userId }) => {
    const moment = requireVisibleMoment(db, params.id, userId);
    return { status: 200, body: { comments: listComments(db, moment, userId) } };
  });

  router.authedWrite("POST", "/api/moments/:id/comments", ({ params, userId }, body) => {
    const moment = requireVisibleMoment(db, params.id, userId);
    const content = readText(body, "content", 1, COMMENT_MAX);
    const replyTo = optionalInteger(body, "reply_to_comment_id");
    const comment = addComment(db, moment, userId, content, replyTo);
    tellAudience(moment.author_id, "moment_updated", moment.id);
    return { status: 201, body: comment };
  });

  router.authed("DELETE", "/api/moments/comments/:cid", ({ params, userId }) => {
    const momentAuthor = deleteComment(db, params.cid, userId);
    hub.sendFrame(momentAudience(db, momentAuthor), "moment_updated", { author_id: String(momentAuthor) });
    return { status: 200, body: { ok: true } };
  });
}
