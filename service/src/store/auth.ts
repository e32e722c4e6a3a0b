// Password hashes and sign-in sessions (tokens are stored only as hashes).
import crypto from "node:crypto";
import { promisify } from "node:util";
import type { DB } from "./db";
import { nowIso } from "./time";

const scrypt = promisify(crypto.scrypt) as (
  password: crypto.BinaryLike,
  salt: crypto.BinaryLike,
  keylen: number,
  options: crypto.ScryptOptions,
) => Promise<Buffer>;

// Cost parameters are stored with each hash, so raising them later leaves
// existing passwords verifiable.
const SCRYPT = { N: 16384, r: 8, p: 1, keylen: 64, saltBytes: 16 };

export async function hashPassword(password: string): Promise<string> {
  const salt = crypto.randomBytes(SCRYPT.saltBytes);
  const { N, r, p, keylen } = SCRYPT;
  const key = await scrypt(password, salt, keylen, { N, r, p });
  return ["scrypt", N, r, p, salt.toString("base64"), key.toString("base64")].join("$");
}

export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  const parts = stored.split("$");
  if (parts.length !== 6 || parts[0] !== "scrypt") return false;
  const [N, r, p] = parts.slice(1, 4).map(Number);
  const salt = Buffer.from(parts[4], "base64");
  const expected = Buffer.from(parts[5], "base64");
  const actual = await scrypt(password, salt, expected.length, { N, r, p });
  return crypto.timingSafeEqual(actual, expected);
}

let dummyHash: Promise<string> | null = null;

/**
 * Spends the same time as a real check, so that a login for an unknown
 * account cannot be told apart from a wrong password by its answer time.
 */
export async function burnPasswordCheck(password: string): Promise<void> {
  dummyHash ??= hashPassword("not-a-real-password");
  await verifyPassword(password, await dummyHash);
}

function hashToken(token: string): string {
  return crypto.createHash("sha256").update(token, "utf8").digest("hex");
}

export function issueToken(db: DB, userId: number): string {
  const token = crypto.randomBytes(32).toString("base64url");
  db.prepare("INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)").run(
    hashToken(token),
    userId,
    nowIso(),
  );
  return token;
}

export function revokeToken(db: DB, token: string): boolean {
  return db.prepare("DELETE FROM sessions WHERE token_hash = ?").run(hashToken(token)).changes > 0;
}

export function userIdForToken(db: DB, token: string): number | null {
  if (token === "") return null;
  const row = db
    .prepare("SELECT user_id FROM sessions WHERE token_hash = ?")
    .get(hashToken(token)) as { user_id: number } | undefined;
  return row ? row.user_id : null;
}
