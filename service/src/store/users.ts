// Accounts: sign-in lookups, what others may see of a user, search, phone and share-code
// lookups, and profile changes.
import { normaliseCode, randomCode } from "./codes";
import type { DB } from "./db";

export interface UserRow {
  id: number;
  username: string;
  email: string | null;
  phone: string | null;
  password_hash: string;
  nickname: string;
  avatar_url: string | null;
  gender: string | null;
  region: string | null;
  signature: string;
}

/** The signed-in user record that clients keep after signing in. */
export interface PublicUser {
  id: string;
  username: string;
  nickname: string;
  avatar_url: string | null;
  gender: string | null;
  region: string | null;
  phone: string | null;
  signature: string;
}

export function publicUser(row: UserRow): PublicUser {
  return {
    id: String(row.id),
    username: row.username,
    nickname: row.nickname,
    avatar_url: row.avatar_url,
    gender: row.gender,
    region: row.region,
    phone: row.phone,
    signature: row.signature,
  };
}

export function findUserById(db: DB, id: number): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
}

/** Usernames start with a letter, so a sign-in name never reads as a phone number. */
export function findUserByIdentifier(db: DB, identifier: string): UserRow | undefined {
  return db
    .prepare(
      `SELECT * FROM users
        WHERE username = @identifier OR email = @identifier OR phone = @identifier
        ORDER BY (username = @identifier) DESC, (email = @identifier) DESC
        LIMIT 1`,
    )
    .get({ identifier }) as UserRow | undefined;
}

export function displayName(row: { nickname: string | null; username: string }): string {
  return row.nickname ? row.nickname : row.username;
}

export interface NewUser {
  username: string;
  email: string | null;
  phone: string | null;
  passwordHash: string;
  nickname: string;
  avatarUrl?: string | null;
  gender?: string | null;
  region?: string | null;
  signature?: string;
  createdAt: string;
}

export function insertUser(db: DB, user: NewUser): number {
  const result = db
    .prepare(
      `INSERT INTO users (username, email, phone, password_hash, nickname, avatar_url,
                          gender, region, signature, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      user.username,
      user.email,
      user.phone,
      user.passwordHash,
      user.nickname,
      user.avatarUrl ?? null,
      user.gender ?? null,
      user.region ?? null,
      user.signature ?? "",
      user.createdAt,
    );
  return Number(result.lastInsertRowid);
}

/**
 * What a signed-in user may see of someone else. Never the phone number or
 * e-mail address: those only find an account, they are not shown.
 */
export interface UserCard {
  id: string;
  username: string;
  nickname: string;
  avatar_url: string | null;
  signature: string;
  gender: string | null;
  region: string | null;
}

export function userCard(row: UserRow): UserCard {
  return {
    id: String(row.id),
    username: row.username,
    nickname: row.nickname,
    avatar_url: row.avatar_url,
    signature: row.signature,
    gender: row.gender,
    region: row.region,
  };
}

/** Everyone but the viewer and those with a block between them and the viewer, either way. */
const OTHERS_VISIBLE_TO = `
  SELECT u.* FROM users u
   WHERE u.id != @viewer
     AND NOT EXISTS (SELECT 1 FROM blocks b
                      WHERE (b.blocker_id = @viewer AND b.blocked_id = u.id)
                         OR (b.blocker_id = u.id AND b.blocked_id = @viewer))`;

export const SEARCH_LIMIT = 20;

/**
 * Users whose username or nickname contains the text, ignoring case. The
 * match is done here rather than with LIKE so that no character of the
 * user's text ("%", "_") can act as a pattern. Whole-name matches come
 * first, then names that start with the text, each by username.
 */
export function searchUsers(db: DB, viewerId: number, text: string, limit = SEARCH_LIMIT): UserCard[] {
  const needle = text.trim().toLowerCase();
  if (needle === "") return [];
  const rank = (row: UserRow): number | null => {
    const names = [row.username.toLowerCase(), row.nickname.toLowerCase()];
    if (names.some((n) => n === needle)) return 0;
    if (names.some((n) => n.startsWith(needle))) return 1;
    if (names.some((n) => n.includes(needle))) return 2;
    return null;
  };
  const rows = db
    .prepare(`${OTHERS_VISIBLE_TO} ORDER BY u.username`)
    .all({ viewer: viewerId }) as UserRow[];
  return rows
    .map((row) => ({ row, rank: rank(row) }))
    .filter((hit): hit is { row: UserRow; rank: number } => hit.rank !== null)
    .sort((a, b) => a.rank - b.rank) // stable: username order within a rank
    .slice(0, limit)
    .map((hit) => userCard(hit.row));
}

/** The one other user with exactly this phone number, unless a block stands between them. */
export function findUserByPhone(db: DB, viewerId: number, phone: string): UserCard | undefined {
  const wanted = phone.trim();
  if (wanted === "") return undefined;
  const row = db
    .prepare(`${OTHERS_VISIBLE_TO} AND u.phone = @phone`)
    .get({ viewer: viewerId, phone: wanted }) as UserRow | undefined;
  return row ? userCard(row) : undefined;
}

/**
 * Share codes are long enough that nobody finds a user by trying codes: 16
 * characters of 36 kinds, about 82 bits.
 */
export const SHARE_CODE_LENGTH = 16;

function issueShareCode(db: DB, userId: number): string {
  for (;;) {
    const code = randomCode(SHARE_CODE_LENGTH);
    if (db.prepare("SELECT 1 FROM users WHERE share_code = ?").get(code)) continue;
    db.prepare("UPDATE users SET share_code = ? WHERE id = ?").run(code, userId);
    return code;
  }
}

/** The user's current share code, made on first use. */
export function shareCodeOf(db: DB, userId: number): string {
  const row = db.prepare("SELECT share_code FROM users WHERE id = ?").get(userId) as
    | { share_code: string | null }
    | undefined;
  return row?.share_code ?? issueShareCode(db, userId);
}

/** A new code; the old one finds nobody from now on. */
export function rotateShareCode(db: DB, userId: number): string {
  return issueShareCode(db, userId);
}

/** The user behind a share code, unless a block stands between them and the viewer. */
export function findUserByShareCode(db: DB, viewerId: number, code: string): UserCard | undefined {
  const wanted = normaliseCode(code);
  if (wanted === "") return undefined;
  const row = db
    .prepare(
      `SELECT u.* FROM users u
        WHERE u.share_code = @code
          AND NOT EXISTS (SELECT 1 FROM blocks b
                           WHERE (b.blocker_id = @viewer AND b.blocked_id = u.id)
                              OR (b.blocker_id = u.id AND b.blocked_id = @viewer))`,
    )
    .get({ code: wanted, viewer: viewerId }) as UserRow | undefined;
  return row ? userCard(row) : undefined;
}

export interface ProfileChanges {
  nickname?: string;
  gender?: string | null;
  region?: string | null;
  signature?: string;
}

// One fixed statement per field: the column name never comes from a request.
const PROFILE_SQL: Record<keyof ProfileChanges, string> = {
  nickname: "UPDATE users SET nickname = ? WHERE id = ?",
  gender: "UPDATE users SET gender = ? WHERE id = ?",
  region: "UPDATE users SET region = ? WHERE id = ?",
  signature: "UPDATE users SET signature = ? WHERE id = ?",
};

export function updateProfile(db: DB, userId: number, changes: ProfileChanges): void {
  db.transaction(() => {
    for (const [field, value] of Object.entries(changes) as [keyof ProfileChanges, string | null][]) {
      db.prepare(PROFILE_SQL[field]).run(value, userId);
    }
  })();
}

export function setAvatar(db: DB, userId: number, avatarUrl: string): void {
  db.prepare("UPDATE users SET avatar_url = ? WHERE id = ?").run(avatarUrl, userId);
}

/** Everyone whose lists show this user: the user, their friends and whoever shares a chat with them. */
export function peopleWhoSee(db: DB, userId: number): number[] {
  const rows = db
    .prepare(
      `SELECT friend_id AS id FROM friendships WHERE user_id = @user
       UNION
       SELECT other.user_id FROM conv_members mine
         JOIN conv_members other ON other.conv_id = mine.conv_id
        WHERE mine.user_id = @user`,
    )
    .all({ user: userId }) as { id: number }[];
  return [userId, ...rows.map((r) => r.id)];
}
