// Groups: owner and members, member cap, invite codes, join requests and the activity that
// unlocks polls.
import { DomainError } from "./errors";
import { parseId } from "./ids";
import { normaliseCode, randomCode } from "./codes";
import { addMember, findConversation } from "./conversations";
import type { DB } from "./db";
import { areFriends } from "./friends";
import { nowIso } from "./time";
import { findUserById } from "./users";

/** Members a group holds unless told otherwise (the schema's default for `member_cap`). */
export const GROUP_CAP = 200;
export const GROUP_NAME_MAX = 40;
export const ANNOUNCEMENT_MAX = 200;
export const INVITE_CODE_LENGTH = 8;
export const ACTIVE_WINDOW_MS = 7 * 24 * 60 * 60 * 1000;
/** Active members (over the window) at which a group unlocks polls, for good. */
export const POLLS_MILESTONE = 5;

export interface GroupRow {
  id: number;
  type: "group";
  name: string | null;
  announcement: string;
  member_cap: number;
  invite_code: string | null;
  invite_need_approval: number;
  polls_unlocked_at: string | null;
  activity_override: number | null;
}

export type Role = "owner" | "member";

export function roleOf(db: DB, convId: number, userId: number): Role | null {
  const row = db
    .prepare("SELECT role FROM conv_members WHERE conv_id = ? AND user_id = ?")
    .get(convId, userId) as { role: Role } | undefined;
  return row ? row.role : null;
}

function loadGroup(db: DB, id: number): GroupRow {
  return db.prepare("SELECT * FROM conversations WHERE id = ?").get(id) as GroupRow;
}

/**
 * Resolves a group from a path for one of its members: an unknown id is not found, someone
 * outside it (including a removed or departed member) is forbidden, and a one-to-one chat is
 * invalid.
 */
export function requireGroupMember(db: DB, convIdText: string, userId: number): GroupRow {
  const id = parseId(convIdText);
  const conv = id === null ? undefined : findConversation(db, id);
  if (!conv) throw new DomainError("not_found", "conversation not found");
  if (roleOf(db, conv.id, userId) === null) throw new DomainError("forbidden", "not a member of this conversation");
  if (conv.type !== "group") throw new DomainError("invalid", "this conversation is not a group");
  return loadGroup(db, conv.id);
}

export function requireOwner(db: DB, group: GroupRow, userId: number, action: string): void {
  if (roleOf(db, group.id, userId) !== "owner") {
    throw new DomainError("forbidden", `only the group owner can ${action}`);
  }
}

export function memberCount(db: DB, convId: number): number {
  const row = db.prepare("SELECT COUNT(*) AS n FROM conv_members WHERE conv_id = ?").get(convId) as {
    n: number;
  };
  return row.n;
}

function refuseIfFull(db: DB, group: GroupRow, adding = 1): void {
  if (memberCount(db, group.id) + adding > group.member_cap) {
    throw new DomainError("conflict", `this group is full (at most ${group.member_cap} members)`);
  }
}

/** A user the caller may put into a group: someone who exists and is the caller's friend. */
export function requireFriendToAdd(db: DB, userId: number, otherId: number | null): number {
  const other = otherId === null ? undefined : findUserById(db, otherId);
  if (!other) throw new DomainError("not_found", "user not found");
  if (other.id === userId) throw new DomainError("invalid", "you are already in the group");
  if (!areFriends(db, userId, other.id)) {
    throw new DomainError("forbidden", "only your friends can be added to a group");
  }
  return other.id;
}

export function createGroupWithFriends(db: DB, ownerId: number, name: string, friendIds: number[]): number {
  if (friendIds.length + 1 > GROUP_CAP) {
    throw new DomainError("invalid", `a group holds at most ${GROUP_CAP} members`);
  }
  return db.transaction(() => {
    const createdAt = nowIso();
    const result = db
      .prepare("INSERT INTO conversations (type, name, created_at) VALUES ('group', ?, ?)")
      .run(name, createdAt);
    const id = Number(result.lastInsertRowid);
    addMember(db, id, ownerId, "owner", createdAt);
    for (const friendId of friendIds) addMember(db, id, friendId, "member", createdAt);
    return id;
  })();
}

export function addToGroup(db: DB, group: GroupRow, userId: number): void {
  if (roleOf(db, group.id, userId) !== null) throw new DomainError("conflict", "already a member of this group");
  refuseIfFull(db, group);
  db.transaction(() => {
    addMember(db, group.id, userId, "member");
    // A member who brings back someone removed earlier overrules the removal.
    db.prepare("DELETE FROM group_invite_voids WHERE conv_id = ? AND user_id = ?").run(group.id, userId);
    // Whoever was waiting for approval is in now.
    db.prepare(
      `UPDATE group_join_requests SET status = 'approved', responded_at = ?
        WHERE conv_id = ? AND user_id = ? AND status = 'pending'`,
    ).run(nowIso(), group.id, userId);
  })();
}

export function renameGroup(db: DB, group: GroupRow, name: string): void {
  db.prepare("UPDATE conversations SET name = ? WHERE id = ?").run(name, group.id);
}

export function setAnnouncement(db: DB, group: GroupRow, text: string): void {
  db.prepare("UPDATE conversations SET announcement = ? WHERE id = ?").run(text, group.id);
}

export function removeMember(db: DB, group: GroupRow, ownerId: number, targetId: number): void {
  if (targetId === ownerId) {
    throw new DomainError("invalid", "the owner cannot remove itself; transfer the group or leave it");
  }
  if (roleOf(db, group.id, targetId) === null) throw new DomainError("not_found", "not a member of this group");
  db.transaction(() => {
    db.prepare("DELETE FROM conv_members WHERE conv_id = ? AND user_id = ?").run(group.id, targetId);
    // The code they may still hold must not let them straight back in; everyone else keeps it.
    if (group.invite_code !== null) {
      db.prepare("INSERT OR IGNORE INTO group_invite_voids (conv_id, user_id, invite_code) VALUES (?, ?, ?)").run(
        group.id,
        targetId,
        group.invite_code,
      );
    }
  })();
}

export function transferOwnership(db: DB, group: GroupRow, ownerId: number, targetId: number): void {
  if (targetId === ownerId) throw new DomainError("invalid", "you already own this group");
  if (roleOf(db, group.id, targetId) === null) throw new DomainError("not_found", "not a member of this group");
  db.transaction(() => {
    const setRole = db.prepare("UPDATE conv_members SET role = ? WHERE conv_id = ? AND user_id = ?");
    setRole.run("member", group.id, ownerId);
    setRole.run("owner", group.id, targetId);
  })();
}

export interface LeaveResult {
  ended: boolean;
  newOwnerId: number | null;
}

/**
 * Takes the user out. An owner hands the group to the member who has been in
 * it longest (ties in join time go by the order they were added); the last
 * member leaving ends the group with its history.
 */
export function leaveGroup(db: DB, group: GroupRow, userId: number): LeaveResult {
  return db.transaction((): LeaveResult => {
    const wasOwner = roleOf(db, group.id, userId) === "owner";
    db.prepare("DELETE FROM conv_members WHERE conv_id = ? AND user_id = ?").run(group.id, userId);
    const heir = db
      .prepare("SELECT user_id FROM conv_members WHERE conv_id = ? ORDER BY joined_at, rowid LIMIT 1")
      .get(group.id) as { user_id: number } | undefined;
    if (!heir) {
      db.prepare("DELETE FROM conversations WHERE id = ?").run(group.id);
      return { ended: true, newOwnerId: null };
    }
    if (!wasOwner) return { ended: false, newOwnerId: null };
    db.prepare("UPDATE conv_members SET role = 'owner' WHERE conv_id = ? AND user_id = ?").run(
      group.id,
      heir.user_id,
    );
    return { ended: false, newOwnerId: heir.user_id };
  })();
}

// ---- activity and milestones ----------------------------------------------------------------

/** Members who have sent a message into the group within the last seven days. */
export function activeMembers(db: DB, group: GroupRow, now = Date.now()): number {
  if (group.activity_override !== null) return group.activity_override;
  const since = new Date(now - ACTIVE_WINDOW_MS).toISOString();
  const row = db
    .prepare(
      `SELECT COUNT(DISTINCT m.sender_id) AS n
         FROM messages m JOIN conv_members cm ON cm.conv_id = m.conv_id AND cm.user_id = m.sender_id
        WHERE m.conv_id = ? AND m.created_at >= ?`,
    )
    .get(group.id, since) as { n: number };
  return row.n;
}

/** Polls stay unlocked once the group has reached the milestone, even if it quietens later. */
export function pollsUnlocked(db: DB, group: GroupRow): boolean {
  if (group.polls_unlocked_at !== null) return true;
  if (activeMembers(db, group) < POLLS_MILESTONE) return false;
  db.prepare("UPDATE conversations SET polls_unlocked_at = ? WHERE id = ? AND polls_unlocked_at IS NULL").run(
    nowIso(),
    group.id,
  );
  return true;
}

export function groupMeta(db: DB, group: GroupRow) {
  return {
    announcement: group.announcement,
    active_members: activeMembers(db, group),
    milestones: { polls: pollsUnlocked(db, group) },
    cap: group.member_cap,
  };
}

/** Test controls: the activity count to report (null measures again) and the member cap. */
export function setGroupForTests(
  db: DB,
  convId: number,
  fields: { activeMembers?: number | null; cap?: number },
): GroupRow {
  const conv = findConversation(db, convId);
  if (!conv || conv.type !== "group") throw new DomainError("not_found", "group not found");
  if (fields.activeMembers !== undefined) {
    db.prepare("UPDATE conversations SET activity_override = ? WHERE id = ?").run(fields.activeMembers, convId);
  }
  if (fields.cap !== undefined) {
    db.prepare("UPDATE conversations SET member_cap = ? WHERE id = ?").run(fields.cap, convId);
  }
  return loadGroup(db, convId);
}

// ---- invites and join requests --------------------------------------------------------------

export interface Invite {
  code: string;
  need_approval: boolean;
}

function issueInviteCode(db: DB, group: GroupRow, needApproval: boolean): Invite {
  const update = db.prepare(
    "UPDATE conversations SET invite_code = ?, invite_need_approval = ? WHERE id = ?",
  );
  for (;;) {
    const code = randomCode(INVITE_CODE_LENGTH);
    if (db.prepare("SELECT 1 FROM conversations WHERE invite_code = ?").get(code)) continue;
    update.run(code, needApproval ? 1 : 0, group.id);
    return { code, need_approval: needApproval };
  }
}

/**
 * Without `needApproval` the group's current code (made on first use, open
 * to all); with it, a new code with that setting, which voids the old one.
 * Only the owner decides whether joining needs approval.
 */
export function inviteFor(db: DB, group: GroupRow, userId: number, needApproval: boolean | null): Invite {
  if (needApproval !== null) {
    requireOwner(db, group, userId, "change whether joining needs approval");
    return issueInviteCode(db, group, needApproval);
  }
  if (group.invite_code !== null) {
    return { code: group.invite_code, need_approval: group.invite_need_approval === 1 };
  }
  return issueInviteCode(db, group, false);
}

/** The owner replaces the code and keeps whether joining needs approval. */
export function renewInvite(db: DB, group: GroupRow, userId: number): Invite {
  requireOwner(db, group, userId, "renew the invite code");
  return issueInviteCode(db, group, group.invite_need_approval === 1);
}

export function groupByInvite(db: DB, codeText: string): GroupRow {
  const row = db
    .prepare("SELECT * FROM conversations WHERE invite_code = ? AND type = 'group'")
    .get(normaliseCode(codeText)) as GroupRow | undefined;
  if (!row) throw new DomainError("not_found", "invite code not found");
  return row;
}

export type JoinOutcome = "already" | "pending" | "joined";

/** Whether the user was removed from the group while `code` was its invite code. */
function inviteVoidedFor(db: DB, group: GroupRow, userId: number, code: string): boolean {
  return (
    db
      .prepare("SELECT 1 FROM group_invite_voids WHERE conv_id = ? AND user_id = ? AND invite_code = ?")
      .get(group.id, userId, code) !== undefined
  );
}

export const INVITE_VOIDED = "you were removed from this group; this invite no longer works for you";

/**
 * A join through an invite: straight in, or a request waiting for the owner. Someone removed
 * while this code was current cannot use it, neither to join nor to ask.
 */
export function joinByInvite(db: DB, group: GroupRow, userId: number): { outcome: JoinOutcome; requestId: number | null } {
  if (roleOf(db, group.id, userId) !== null) return { outcome: "already", requestId: null };
  if (group.invite_code !== null && inviteVoidedFor(db, group, userId, group.invite_code)) {
    throw new DomainError("forbidden", INVITE_VOIDED);
  }
  refuseIfFull(db, group);
  if (group.invite_need_approval !== 1) {
    addToGroup(db, group, userId);
    return { outcome: "joined", requestId: null };
  }
  const waiting = db
    .prepare("SELECT id FROM group_join_requests WHERE conv_id = ? AND user_id = ? AND status = 'pending'")
    .get(group.id, userId) as { id: number } | undefined;
  if (waiting) return { outcome: "pending", requestId: waiting.id };
  const result = db
    .prepare("INSERT INTO group_join_requests (conv_id, user_id, created_at) VALUES (?, ?, ?)")
    .run(group.id, userId, nowIso());
  return { outcome: "pending", requestId: Number(result.lastInsertRowid) };
}

export function pendingJoinRequests(db: DB, group: GroupRow) {
  const rows = db
    .prepare(
      `SELECT r.id, r.created_at, u.id AS user_id, u.username, u.nickname, u.avatar_url
         FROM group_join_requests r JOIN users u ON u.id = r.user_id
        WHERE r.conv_id = ? AND r.status = 'pending'
        ORDER BY r.id`,
    )
    .all(group.id) as {
    id: number;
    created_at: string;
    user_id: number;
    username: string;
    nickname: string;
    avatar_url: string | null;
  }[];
  return rows.map((r) => ({
    id: r.id,
    user: { id: String(r.user_id), username: r.username, nickname: r.nickname, avatar_url: r.avatar_url },
    created_at: r.created_at,
  }));
}

interface JoinRequestRow {
  id: number;
  conv_id: number;
  user_id: number;
  status: "pending" | "approved" | "rejected";
}

function requirePendingRequest(db: DB, group: GroupRow, ridText: string): JoinRequestRow {
  const id = parseId(ridText);
  const row =
    id === null
      ? undefined
      : (db.prepare("SELECT * FROM group_join_requests WHERE id = ? AND conv_id = ?").get(id, group.id) as
          | JoinRequestRow
          | undefined);
  if (!row) throw new DomainError("not_found", "join request not found");
  if (row.status !== "pending") throw new DomainError("conflict", `this join request was already ${row.status}`);
  return row;
}

/** Answers the id of the user let in. */
export function approveJoinRequest(db: DB, group: GroupRow, ridText: string): number {
  const request = requirePendingRequest(db, group, ridText);
  if (roleOf(db, group.id, request.user_id) === null) refuseIfFull(db, group);
  db.transaction(() => {
    addMember(db, group.id, request.user_id, "member");
    db.prepare("UPDATE group_join_requests SET status = 'approved', responded_at = ? WHERE id = ?").run(
      nowIso(),
      request.id,
    );
  })();
  return request.user_id;
}

export function rejectJoinRequest(db: DB, group: GroupRow, ridText: string): number {
  const request = requirePendingRequest(db, group, ridText);
  db.prepare("UPDATE group_join_requests SET status = 'rejected', responded_at = ? WHERE id = ?").run(
    nowIso(),
    request.id,
  );
  return request.user_id;
}

export function ownerOf(db: DB, convId: number): number | null {
  const row = db.prepare("SELECT user_id FROM conv_members WHERE conv_id = ? AND role = 'owner'").get(convId) as
    | { user_id: number }
    | undefined;
  return row ? row.user_id : null;
}
