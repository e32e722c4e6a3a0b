// Friendships, friend requests, remarks and blocks.
import type { DB } from "./db";
import { nowIso } from "./time";

export interface FriendRequestRow {
  id: number;
  from_id: number;
  to_id: number;
  message: string;
  status: "pending" | "accepted" | "rejected";
  created_at: string;
}

export function areFriends(db: DB, a: number, b: number): boolean {
  return (
    db.prepare("SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?").get(a, b) !==
    undefined
  );
}

/** Friendship is mutual: both directions are written together. */
export function makeFriends(db: DB, a: number, b: number, at = nowIso()): void {
  const insert = db.prepare(
    "INSERT OR IGNORE INTO friendships (user_id, friend_id, created_at) VALUES (?, ?, ?)",
  );
  db.transaction(() => {
    insert.run(a, b, at);
    insert.run(b, a, at);
  })();
}

export function listFriends(db: DB, userId: number) {
  const rows = db
    .prepare(
      `SELECT u.id, u.username, u.nickname, u.avatar_url, u.signature, f.remark
         FROM friendships f JOIN users u ON u.id = f.friend_id
        WHERE f.user_id = ?
        ORDER BY u.username`,
    )
    .all(userId) as {
    id: number;
    username: string;
    nickname: string;
    avatar_url: string | null;
    signature: string;
    remark: string | null;
  }[];
  return rows.map((r) => ({ ...r, id: String(r.id) }));
}

export function pendingRequestsTo(db: DB, userId: number) {
  const rows = db
    .prepare(
      `SELECT r.id, r.message, r.created_at, u.id AS from_id, u.username, u.nickname, u.avatar_url
         FROM friend_requests r JOIN users u ON u.id = r.from_id
        WHERE r.to_id = ? AND r.status = 'pending'
        ORDER BY r.id DESC`,
    )
    .all(userId) as {
    id: number;
    message: string;
    created_at: string;
    from_id: number;
    username: string;
    nickname: string;
    avatar_url: string | null;
  }[];
  return rows.map((r) => ({
    id: r.id,
    from: {
      id: String(r.from_id),
      username: r.username,
      nickname: r.nickname,
      avatar_url: r.avatar_url,
    },
    message: r.message,
    created_at: r.created_at,
  }));
}

export function findRequest(db: DB, id: number): FriendRequestRow | undefined {
  return db.prepare("SELECT * FROM friend_requests WHERE id = ?").get(id) as
    | FriendRequestRow
    | undefined;
}

export function pendingBetween(db: DB, fromId: number, toId: number): FriendRequestRow | undefined {
  return db
    .prepare("SELECT * FROM friend_requests WHERE from_id = ? AND to_id = ? AND status = 'pending'")
    .get(fromId, toId) as FriendRequestRow | undefined;
}

export function insertRequest(
  db: DB,
  fromId: number,
  toId: number,
  message: string,
  at = nowIso(),
): number {
  const result = db
    .prepare("INSERT INTO friend_requests (from_id, to_id, message, created_at) VALUES (?, ?, ?, ?)")
    .run(fromId, toId, message, at);
  return Number(result.lastInsertRowid);
}

/**
 * Settles a pending request; accepting also makes the two users friends. A rejection by the
 * recipient is marked as declined, which holds the sender off for a while (a request settled
 * by a block is not).
 */
export function answerRequest(db: DB, request: FriendRequestRow, accept: boolean, at = nowIso()): void {
  db.transaction(() => {
    db.prepare("UPDATE friend_requests SET status = ?, responded_at = ?, declined_at = ? WHERE id = ?").run(
      accept ? "accepted" : "rejected",
      at,
      accept ? null : at,
      request.id,
    );
    if (accept) makeFriends(db, request.from_id, request.to_id);
  })();
}

/** How long a sender whose request was declined waits before asking the same person again. */
export const DECLINED_COOLDOWN_MS = 24 * 60 * 60 * 1000;

/** Milliseconds until `fromId` may ask `toId` again after being declined; 0 when they may now. */
export function declinedWait(db: DB, fromId: number, toId: number, now = Date.now()): number {
  const row = db
    .prepare(
      `SELECT MAX(declined_at) AS at FROM friend_requests
        WHERE from_id = ? AND to_id = ? AND declined_at IS NOT NULL`,
    )
    .get(fromId, toId) as { at: string | null };
  if (row.at === null) return 0;
  return Math.max(0, Date.parse(row.at) + DECLINED_COOLDOWN_MS - now);
}

/** Ends a friendship both ways, without a block. Answers whether there was one. */
export function unfriend(db: DB, a: number, b: number): boolean {
  return (
    db
      .prepare(
        `DELETE FROM friendships
          WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)`,
      )
      .run(a, b, b, a).changes > 0
  );
}

/** The people the user has blocked (not those who blocked the user), by username. */
export function listBlocked(db: DB, userId: number) {
  const rows = db
    .prepare(
      `SELECT u.id, u.username, u.nickname, u.avatar_url, u.signature
         FROM blocks b JOIN users u ON u.id = b.blocked_id
        WHERE b.blocker_id = ?
        ORDER BY u.username`,
    )
    .all(userId) as { id: number; username: string; nickname: string; avatar_url: string | null; signature: string }[];
  return rows.map((r) => ({ ...r, id: String(r.id) }));
}

export const PRIVATE_CHAT_BLOCKED = "private chat with this user is blocked";

/** Whether either of the two has blocked the other: a block shuts private chat both ways. */
export function isBlockedBetween(db: DB, a: number, b: number): boolean {
  return (
    db
      .prepare(
        `SELECT 1 FROM blocks
          WHERE (blocker_id = ? AND blocked_id = ?) OR (blocker_id = ? AND blocked_id = ?)`,
      )
      .get(a, b, b, a) !== undefined
  );
}

/**
 * Records the block, ends the friendship in both directions and settles
 * pending requests between the two (a request waiting from before the block
 * must not make them friends again). Answers whether they were friends.
 */
export function blockUser(db: DB, blockerId: number, blockedId: number, at = nowIso()): boolean {
  return db.transaction(() => {
    const unfriended = db
      .prepare(
        `DELETE FROM friendships
          WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)`,
      )
      .run(blockerId, blockedId, blockedId, blockerId).changes;
    db.prepare(
      `UPDATE friend_requests SET status = 'rejected', responded_at = ?
        WHERE status = 'pending'
          AND ((from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?))`,
    ).run(at, blockerId, blockedId, blockedId, blockerId);
    db.prepare(
      "INSERT OR IGNORE INTO blocks (blocker_id, blocked_id, created_at) VALUES (?, ?, ?)",
    ).run(blockerId, blockedId, at);
    return unfriended > 0;
  })();
}

/** Lifts the caller's own block; the friendship stays ended. */
export function unblockUser(db: DB, blockerId: number, blockedId: number): void {
  db.prepare("DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?").run(blockerId, blockedId);
}

/** The viewer's side of a friendship: their own remark and since when. */
export function friendshipOf(
  db: DB,
  viewerId: number,
  friendId: number,
): { remark: string | null; created_at: string } | undefined {
  return db
    .prepare("SELECT remark, created_at FROM friendships WHERE user_id = ? AND friend_id = ?")
    .get(viewerId, friendId) as { remark: string | null; created_at: string } | undefined;
}

/** A remark is the viewer's own name for a friend; an empty one clears it. */
export function setRemark(db: DB, viewerId: number, friendId: number, remark: string): void {
  db.prepare("UPDATE friendships SET remark = ? WHERE user_id = ? AND friend_id = ?").run(
    remark === "" ? null : remark,
    viewerId,
    friendId,
  );
}
