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
