// Conversations and their members: one-to-one chats, the list each user sees, read marks and
// per-user flags.
import type { DB } from "./db";
import { DomainError } from "./errors";
import { parseId } from "./ids";
import { lastMessagePreview, type MessageRow } from "./messages";
import { nowIso } from "./time";
import { displayName } from "./users";

export interface ConversationRow {
  id: number;
  type: "single" | "group";
  name: string | null;
  avatar_url: string | null;
  pair_key: string | null;
  created_at: string;
}

interface MembershipRow {
  conv_id: number;
  user_id: number;
  role: "owner" | "member";
  muted: number;
  pinned: number;
  last_read_id: number;
}

export function findConversation(db: DB, id: number): ConversationRow | undefined {
  return db.prepare("SELECT * FROM conversations WHERE id = ?").get(id) as
    | ConversationRow
    | undefined;
}

function membership(db: DB, convId: number, userId: number): MembershipRow | undefined {
  return db
    .prepare("SELECT * FROM conv_members WHERE conv_id = ? AND user_id = ?")
    .get(convId, userId) as MembershipRow | undefined;
}

/** Resolves a conversation id from a path for a user who must belong to it. */
export function requireMember(db: DB, convIdText: string, userId: number): ConversationRow {
  const id = parseId(convIdText);
  const conv = id === null ? undefined : findConversation(db, id);
  if (!conv) throw new DomainError("not_found", "conversation not found");
  if (!membership(db, conv.id, userId)) throw new DomainError("forbidden", "not a member of this conversation");
  return conv;
}

export function memberIds(db: DB, convId: number): number[] {
  const rows = db.prepare("SELECT user_id FROM conv_members WHERE conv_id = ?").all(convId) as {
    user_id: number;
  }[];
  return rows.map((r) => r.user_id);
}

export function addMember(
  db: DB,
  convId: number,
  userId: number,
  role: "owner" | "member",
  joinedAt = nowIso(),
): void {
  db.prepare(
    `INSERT OR IGNORE INTO conv_members (conv_id, user_id, role, last_read_id, joined_at)
     VALUES (?, ?, ?, (SELECT COALESCE(MAX(id), 0) FROM messages WHERE conv_id = ?), ?)`,
  ).run(convId, userId, role, convId, joinedAt);
}

function pairKey(a: number, b: number): string {
  return a < b ? `${a}:${b}` : `${b}:${a}`;
}

/** The one-to-one chat of two users, created on first use. */
export function findOrCreateSingle(
  db: DB,
  userId: number,
  peerId: number,
  createdAt = nowIso(),
): { id: number; created: boolean } {
  return db.transaction(() => {
    const key = pairKey(userId, peerId);
    const existing = db.prepare("SELECT id FROM conversations WHERE pair_key = ?").get(key) as
      | { id: number }
      | undefined;
    if (existing) return { id: existing.id, created: false };
    const result = db
      .prepare("INSERT INTO conversations (type, pair_key, created_at) VALUES ('single', ?, ?)")
      .run(key, createdAt);
    const id = Number(result.lastInsertRowid);
    addMember(db, id, userId, "member", createdAt);
    addMember(db, id, peerId, "member", createdAt);
    return { id, created: true };
  })();
}

export function createGroup(
  db: DB,
  ownerId: number,
  name: string,
  memberIdList: number[],
  createdAt = nowIso(),
): number {
  return db.transaction(() => {
    const result = db
      .prepare("INSERT INTO conversations (type, name, created_at) VALUES ('group', ?, ?)")
      .run(name, createdAt);
    const id = Number(result.lastInsertRowid);
    addMember(db, id, ownerId, "owner", createdAt);
    for (const memberId of memberIdList) addMember(db, id, memberId, "member", createdAt);
    return id;
  })();
}

export type ConversationFlag = "pinned" | "muted";

// One fixed statement per flag: the column name never comes from a request.
const FLAG_SQL: Record<ConversationFlag, string> = {
  pinned: "UPDATE conv_members SET pinned = ? WHERE conv_id = ? AND user_id = ?",
  muted: "UPDATE conv_members SET muted = ? WHERE conv_id = ? AND user_id = ?",
};

export function setFlag(
  db: DB,
  convId: number,
  userId: number,
  flag: ConversationFlag,
  value: boolean,
): void {
  db.prepare(FLAG_SQL[flag]).run(value ? 1 : 0, convId, userId);
}

/** Counts everything up to the newest message as read by the user. */
export function markRead(db: DB, convId: number, userId: number): void {
  db.prepare(
    `UPDATE conv_members
        SET last_read_id = MAX(last_read_id,
                               (SELECT COALESCE(MAX(id), 0) FROM messages WHERE conv_id = ?))
      WHERE conv_id = ? AND user_id = ?`,
  ).run(convId, convId, userId);
}

interface ListRow {
  id: number;
  type: "single" | "group";
  name: string | null;
  avatar_url: string | null;
  created_at: string;
  muted: number;
  pinned: number;
  member_count: number;
  unread: number;
  last_id: number | null;
}

interface PeerRow {
  username: string;
  nickname: string;
  avatar_url: string | null;
}

function singlePeer(db: DB, convId: number, userId: number): PeerRow | undefined {
  return db
    .prepare(
      `SELECT u.username, u.nickname, u.avatar_url
         FROM conv_members cm JOIN users u ON u.id = cm.user_id
        WHERE cm.conv_id = ? AND cm.user_id != ?
        LIMIT 1`,
    )
    .get(convId, userId) as PeerRow | undefined;
}

function conversationView(db: DB, row: ListRow, userId: number) {
  const last =
    row.last_id === null
      ? undefined
      : (db.prepare("SELECT * FROM messages WHERE id = ?").get(row.last_id) as MessageRow);
  let name = row.name;
  let avatarUrl = row.avatar_url;
  if (row.type === "single") {
    // A one-to-one chat is named after the other person, as each side sees it.
    const peer = singlePeer(db, row.id, userId);
    name = peer ? displayName(peer) : name;
    avatarUrl = peer ? peer.avatar_url : avatarUrl;
  }
  return {
    id: String(row.id),
    type: row.type,
    name,
    avatar_url: avatarUrl,
    unread: row.unread,
    muted: row.muted === 1,
    pinned: row.pinned === 1,
    member_count: row.member_count,
    last_message: last ? lastMessagePreview(last) : null,
    last_message_at: last ? last.created_at : null,
    created_at: row.created_at,
  };
}

export function listConversations(db: DB, userId: number) {
  const rows = db
    .prepare(
      `SELECT c.id, c.type, c.name, c.avatar_url, c.created_at, cm.muted, cm.pinned,
              (SELECT COUNT(*) FROM conv_members x WHERE x.conv_id = c.id) AS member_count,
              (SELECT COUNT(*) FROM messages m
                WHERE m.conv_id = c.id AND m.id > cm.last_read_id
                  AND m.sender_id != cm.user_id AND m.recalled_at IS NULL) AS unread,
              (SELECT MAX(m.id) FROM messages m WHERE m.conv_id = c.id) AS last_id
         FROM conv_members cm JOIN conversations c ON c.id = cm.conv_id
        WHERE cm.user_id = ?`,
    )
    .all(userId) as ListRow[];
  const views = rows.map((row) => conversationView(db, row, userId));
  const activity = (v: (typeof views)[number]) => v.last_message_at ?? v.created_at;
  return views.sort(
    (a, b) => Number(b.pinned) - Number(a.pinned) || activity(b).localeCompare(activity(a)),
  );
}

/**
 * The owner first, then the others in the order a departing owner hands the group on: longest in
 * the group first, ties (a group's first members) in the order they were added.
 */
export function listMembers(db: DB, convId: number) {
  const rows = db
    .prepare(
      `SELECT u.id, u.username, u.nickname, u.avatar_url, cm.role
         FROM conv_members cm JOIN users u ON u.id = cm.user_id
        WHERE cm.conv_id = ?
        ORDER BY cm.role = 'owner' DESC, cm.joined_at, cm.rowid`,
    )
    .all(convId) as (PeerRow & { id: number; role: string })[];
  return rows.map((r) => ({
    id: String(r.id),
    username: r.username,
    nickname: r.nickname,
    avatar_url: r.avatar_url,
    is_owner: r.role === "owner",
  }));
}
