// Moments: posts with pictures, who may see them, likes and comments.
import { DomainError } from "./errors";
import { parseId } from "./ids";
import type { DB } from "./db";
import { nowIso } from "./time";

export const MOMENT_PAGE = 10;
export const MOMENT_IMAGES_MAX = 9;
export const MOMENT_TEXT_MAX = 2000;
export const COMMENT_MAX = 500;

export interface MomentRow {
  id: number;
  author_id: number;
  content: string;
  images: string;
  created_at: string;
}

interface CommentRow {
  id: number;
  moment_id: number;
  author_id: number;
  content: string;
  reply_to_comment_id: number | null;
  reply_to_user_id: number | null;
  created_at: string;
}

/**
 * Who sees a moment: its author, and the author's friends while no block
 * stands between them either way. A block ends a friendship already; the
 * block test keeps that true even for rows written around it.
 */
const VISIBLE_TO_VIEWER = `
  (m.author_id = @viewer OR (
     EXISTS (SELECT 1 FROM friendships f WHERE f.user_id = @viewer AND f.friend_id = m.author_id)
     AND NOT EXISTS (SELECT 1 FROM blocks b
                      WHERE (b.blocker_id = @viewer AND b.blocked_id = m.author_id)
                         OR (b.blocker_id = m.author_id AND b.blocked_id = @viewer))))`;

/**
 * Whose likes and comments under a moment (aliased `m`) the viewer sees: the moment's author's,
 * and those of the author's present friends who are the viewer or the viewer's friends, never
 * anyone's with a block between them and the viewer either way. Everyone who can act on a moment
 * is the author's friend, so showing a stranger's comment would tell the viewer who else the
 * author's friends are; this way the viewer only learns that two of their own friends know each
 * other.
 */
const seenBy = (user: string) => `
  ((${user} = m.author_id
    OR (EXISTS (SELECT 1 FROM friendships af WHERE af.user_id = m.author_id AND af.friend_id = ${user})
        AND (${user} = @viewer
             OR EXISTS (SELECT 1 FROM friendships sf WHERE sf.user_id = @viewer AND sf.friend_id = ${user}))))
   AND NOT EXISTS (SELECT 1 FROM blocks sb
                    WHERE (sb.blocker_id = @viewer AND sb.blocked_id = ${user})
                       OR (sb.blocker_id = ${user} AND sb.blocked_id = @viewer)))`;

/** A comment is shown when its writer is, and a reply also when the person it answers is. */
const COMMENT_SEEN = `${seenBy("c.author_id")} AND (c.reply_to_user_id IS NULL OR ${seenBy("c.reply_to_user_id")})`;

export interface NewMoment {
  authorId: number;
  content: string;
  images: string[];
  createdAt?: string;
}

export function insertMoment(db: DB, m: NewMoment): number {
  const result = db
    .prepare("INSERT INTO moments (author_id, content, images, created_at) VALUES (?, ?, ?, ?)")
    .run(m.authorId, m.content, JSON.stringify(m.images), m.createdAt ?? nowIso());
  return Number(result.lastInsertRowid);
}

export interface FeedQuery {
  viewerId: number;
  beforeId: number | null;
  mine: boolean;
  authorId: number | null;
}

/** One page, newest first, and whether older ones are left. */
export function feedPage(db: DB, q: FeedQuery): { rows: MomentRow[]; hasMore: boolean } {
  const rows = db
    .prepare(
      `SELECT m.* FROM moments m
        WHERE ${VISIBLE_TO_VIEWER}
          AND (@before IS NULL OR m.id < @before)
          AND (@mine = 0 OR m.author_id = @viewer)
          AND (@author IS NULL OR m.author_id = @author)
        ORDER BY m.id DESC
        LIMIT @limit`,
    )
    .all({
      viewer: q.viewerId,
      before: q.beforeId,
      mine: q.mine ? 1 : 0,
      author: q.authorId,
      limit: MOMENT_PAGE + 1,
    }) as MomentRow[];
  return { rows: rows.slice(0, MOMENT_PAGE), hasMore: rows.length > MOMENT_PAGE };
}

function visibleMoment(db: DB, id: number, viewerId: number): MomentRow | undefined {
  return db
    .prepare(`SELECT m.* FROM moments m WHERE m.id = @id AND ${VISIBLE_TO_VIEWER}`)
    .get({ id, viewer: viewerId }) as MomentRow | undefined;
}

/** A moment the viewer may see; one they may not is reported as missing. */
export function requireVisibleMoment(db: DB, idText: string, viewerId: number): MomentRow {
  const id = parseId(idText);
  const row = id === null ? undefined : visibleMoment(db, id, viewerId);
  if (!row) throw new DomainError("not_found", "moment not found");
  return row;
}

interface AuthorRow {
  id: number;
  username: string;
  nickname: string;
  avatar_url: string | null;
}

function authorOf(db: DB, userId: number) {
  const row = db.prepare("SELECT id, username, nickname, avatar_url FROM users WHERE id = ?").get(userId) as AuthorRow;
  return { ...row, id: String(row.id) };
}

/** The likes and comments the viewer sees (above), and whether the viewer likes it. */
function socialCounts(db: DB, momentId: number, viewerId: number) {
  return db
    .prepare(
      `SELECT (SELECT COUNT(*) FROM moment_likes l WHERE l.moment_id = m.id AND ${seenBy("l.user_id")}) AS likes,
              (SELECT COUNT(*) FROM moment_comments c WHERE c.moment_id = m.id AND ${COMMENT_SEEN}) AS comments,
              EXISTS (SELECT 1 FROM moment_likes WHERE moment_id = m.id AND user_id = @viewer) AS liked
         FROM moments m WHERE m.id = @id`,
    )
    .get({ id: momentId, viewer: viewerId }) as { likes: number; comments: number; liked: number };
}

export function momentView(db: DB, row: MomentRow, viewerId: number) {
  const counts = socialCounts(db, row.id, viewerId);
  return {
    id: row.id,
    author: authorOf(db, row.author_id),
    content: row.content,
    images: JSON.parse(row.images) as string[],
    created_at: row.created_at,
    liked: counts.liked === 1,
    like_count: counts.likes,
    comment_count: counts.comments,
  };
}

export function deleteMoment(db: DB, moment: MomentRow, userId: number): void {
  if (moment.author_id !== userId) throw new DomainError("forbidden", "only the author can delete a moment");
  db.prepare("DELETE FROM moments WHERE id = ?").run(moment.id);
}

/** Sets the viewer's like; a user likes a moment at most once. */
export function setLike(db: DB, moment: MomentRow, userId: number, liked: boolean, at = nowIso()): void {
  if (liked) {
    db.prepare("INSERT OR IGNORE INTO moment_likes (moment_id, user_id, created_at) VALUES (?, ?, ?)").run(
      moment.id,
      userId,
      at,
    );
  } else {
    db.prepare("DELETE FROM moment_likes WHERE moment_id = ? AND user_id = ?").run(moment.id, userId);
  }
}

export function isLiked(db: DB, momentId: number, userId: number): boolean {
  return db.prepare("SELECT 1 FROM moment_likes WHERE moment_id = ? AND user_id = ?").get(momentId, userId) !== undefined;
}

/** The like count as the viewer sees it, the same as in the viewer's feed. */
export function likeCount(db: DB, momentId: number, viewerId: number): number {
  return socialCounts(db, momentId, viewerId).likes;
}

function findComment(db: DB, id: number): CommentRow | undefined {
  return db.prepare("SELECT * FROM moment_comments WHERE id = ?").get(id) as CommentRow | undefined;
}

/** A comment of the moment that the viewer sees (above), or undefined. */
function seenComment(db: DB, momentId: number, id: number, viewerId: number): CommentRow | undefined {
  return db
    .prepare(
      `SELECT c.* FROM moment_comments c JOIN moments m ON m.id = c.moment_id
        WHERE c.id = @id AND c.moment_id = @moment AND ${COMMENT_SEEN}`,
    )
    .get({ id, moment: momentId, viewer: viewerId }) as CommentRow | undefined;
}

function commentView(db: DB, row: CommentRow) {
  const author = authorOf(db, row.author_id);
  const repliedTo =
    row.reply_to_user_id === null
      ? undefined
      : (db.prepare("SELECT username FROM users WHERE id = ?").get(row.reply_to_user_id) as
          | { username: string }
          | undefined);
  return {
    id: row.id,
    moment_id: row.moment_id,
    author: { id: author.id, username: author.username, nickname: author.nickname, avatar_url: author.avatar_url },
    content: row.content,
    reply_to_comment_id: row.reply_to_comment_id,
    reply_to_username: repliedTo ? repliedTo.username : "",
    created_at: row.created_at,
  };
}

/** The comments the viewer sees, oldest first, so that replies follow what they answer. */
export function listComments(db: DB, moment: MomentRow, viewerId: number) {
  const rows = db
    .prepare(
      `SELECT c.* FROM moment_comments c JOIN moments m ON m.id = c.moment_id
        WHERE c.moment_id = @moment AND ${COMMENT_SEEN}
        ORDER BY c.id`,
    )
    .all({ moment: moment.id, viewer: viewerId }) as CommentRow[];
  return rows.map((r) => commentView(db, r));
}

export function addComment(
  db: DB,
  moment: MomentRow,
  authorId: number,
  content: string,
  replyToId: number | null,
  at = nowIso(),
) {
  let replyToUser: number | null = null;
  if (replyToId !== null) {
    // A comment the writer does not see (a block between them, a stranger's) cannot be
    // answered, and is refused exactly like one that does not exist.
    const target = seenComment(db, moment.id, replyToId, authorId);
    if (!target) {
      throw new DomainError("invalid", "reply_to_comment_id names no comment of this moment");
    }
    replyToUser = target.author_id;
  }
  const result = db
    .prepare(
      `INSERT INTO moment_comments (moment_id, author_id, content, reply_to_comment_id, reply_to_user_id, created_at)
       VALUES (?, ?, ?, ?, ?, ?)`,
    )
    .run(moment.id, authorId, content, replyToId, replyToUser, at);
  return commentView(db, findComment(db, Number(result.lastInsertRowid)) as CommentRow);
}

/**
 * The comment's author may always take it back; the moment's author may
 * clear any comment under it. Anyone else is refused, or told it is missing
 * when they cannot see the moment or the comment. Answers the moment's author.
 */
export function deleteComment(db: DB, idText: string, userId: number): number {
  const id = parseId(idText);
  const comment = id === null ? undefined : findComment(db, id);
  if (!comment) throw new DomainError("not_found", "comment not found");
  const moment = db.prepare("SELECT * FROM moments WHERE id = ?").get(comment.moment_id) as MomentRow;
  if (comment.author_id !== userId && moment.author_id !== userId) {
    if (!visibleMoment(db, moment.id, userId) || !seenComment(db, moment.id, comment.id, userId)) {
      throw new DomainError("not_found", "comment not found");
    }
    throw new DomainError("forbidden", "only the comment's author or the moment's author can delete a comment");
  }
  db.prepare("DELETE FROM moment_comments WHERE id = ?").run(comment.id);
  return moment.author_id;
}

/** Who hears about changes to someone's moments: the author and their friends. */
export function momentAudience(db: DB, authorId: number): number[] {
  const rows = db.prepare("SELECT friend_id FROM friendships WHERE user_id = ?").all(authorId) as {
    friend_id: number;
  }[];
  return [authorId, ...rows.map((r) => r.friend_id)];
}
