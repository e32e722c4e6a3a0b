// Sign-up with an e-mail code, sign-in and sign-out.
import crypto from "node:crypto";
import type { Deps } from "../deps";
import { badRequest, conflict, HttpError } from "../http/answers";
import { log, logField } from "../http/log";
import { readJsonObject, requireString } from "../http/request";
import type { Router } from "../http/router";
import { bearerToken } from "../http/session";
import { burnPasswordCheck, hashPassword, issueToken, revokeToken, verifyPassword } from "../store/auth";
import type { DB } from "../store/db";
import { nowIso } from "../store/time";
import { findUserById, findUserByIdentifier, insertUser, publicUser } from "../store/users";

const CODE_TTL_MS = 10 * 60 * 1000;
/** Wrong guesses after which a code is void, so six digits cannot be walked. */
const CODE_MAX_ATTEMPTS = 5;

const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const USERNAME_RE = /^[A-Za-z][A-Za-z0-9_.-]{2,31}$/;
const PASSWORD_MIN = 6;
const PASSWORD_MAX = 128;

function checkEmail(email: string): void {
  if (email.length > 254 || !EMAIL_RE.test(email)) throw badRequest("invalid email address");
}

function emailTaken(db: DB, email: string): boolean {
  return db.prepare("SELECT 1 FROM users WHERE email = ?").get(email) !== undefined;
}

function newCode(db: DB, email: string): string {
  const code = String(crypto.randomInt(0, 1_000_000)).padStart(6, "0");
  db.transaction(() => {
    // Only the newest code of an address counts.
    db.prepare("UPDATE email_codes SET used = 1 WHERE email = ? AND used = 0").run(email);
    db.prepare("INSERT INTO email_codes (email, code, expires_at) VALUES (?, ?, ?)").run(
      email,
      code,
      Date.now() + CODE_TTL_MS,
    );
  })();
  return code;
}

interface CodeRow {
  id: number;
  code: string;
  attempts: number;
}

/** Checks a code and, when it matches, returns its row id for use by the caller. */
function checkCode(db: DB, email: string, code: string): number {
  const row = db
    .prepare(
      `SELECT id, code, attempts FROM email_codes
        WHERE email = ? AND used = 0 AND expires_at > ?
        ORDER BY id DESC LIMIT 1`,
    )
    .get(email, Date.now()) as CodeRow | undefined;
  if (!row) throw badRequest("verification code expired or not requested");
  const given = Buffer.from(code);
  const expected = Buffer.from(row.code);
  const matches = given.length === expected.length && crypto.timingSafeEqual(given, expected);
  if (!matches) {
    db.prepare(
      "UPDATE email_codes SET attempts = attempts + 1, used = (attempts + 1 >= ?) WHERE id = ?",
    ).run(CODE_MAX_ATTEMPTS, row.id);
    throw badRequest("wrong verification code");
  }
  return row.id;
}

function sessionAnswer(db: DB, userId: number) {
  const user = findUserById(db, userId);
  if (!user) throw new HttpError(500, "account vanished");
  return { token: issueToken(db, userId), user: publicUser(user) };
}

export function registerAuthRoutes(router: Router, deps: Deps): void {
  const { db } = deps;

  router.open("POST", "/api/auth/email/register-code", async ({ req }) => {
    const email = requireString(await readJsonObject(req), "email").trim();
    checkEmail(email);
    if (emailTaken(db, email)) throw conflict("email already registered");
    const code = newCode(db, email);
    // No mail goes out from this service: the code is read from this log line.
    log(`e-mail code for ${logField(email)}: ${code} (valid 10 minutes)`);
    deps.test?.recordCode(email, code);
    return { status: 200, body: { ok: true } };
  });

  router.open("POST", "/api/auth/register", async ({ req }) => {
    const body = await readJsonObject(req);
    const username = requireString(body, "username").trim();
    const password = requireString(body, "password");
    const email = requireString(body, "email").trim();
    const emailCode = requireString(body, "email_code").trim();
    if (!USERNAME_RE.test(username)) {
      throw badRequest(
        "username must be 3 to 32 letters, digits, '_', '.' or '-', starting with a letter",
      );
    }
    if (password.length < PASSWORD_MIN || password.length > PASSWORD_MAX) {
      throw badRequest(`password must be ${PASSWORD_MIN} to ${PASSWORD_MAX} characters`);
    }
    checkEmail(email);
    const passwordHash = await hashPassword(password);
    // No await from here on: the checks and the insert cannot interleave with
    // another registration. A wrong code is counted outside the transaction.
    if (db.prepare("SELECT 1 FROM users WHERE username = ?").get(username)) {
      throw conflict("username already taken");
    }
    if (emailTaken(db, email)) throw conflict("email already registered");
    const codeId = checkCode(db, email, emailCode);
    const userId = db.transaction(() => {
      db.prepare("UPDATE email_codes SET used = 1 WHERE id = ?").run(codeId);
      return insertUser(db, {
        username,
        email,
        phone: null,
        passwordHash,
        nickname: username,
        createdAt: nowIso(),
      });
    })();
    return { status: 201, body: sessionAnswer(db, userId) };
  });

  router.open("POST", "/api/auth/login", async ({ req }) => {
    const body = await readJsonObject(req);
    const identifier = requireString(body, "identifier").trim();
    const password = requireString(body, "password");
    const user = identifier === "" ? undefined : findUserByIdentifier(db, identifier);
    const ok = user
      ? await verifyPassword(password, user.password_hash)
      : (await burnPasswordCheck(password), false);
    if (!user || !ok) throw new HttpError(401, "wrong account or password");
    return { status: 200, body: sessionAnswer(db, user.id) };
  });

  router.authed("POST", "/api/auth/logout", ({ req }) => {
    const token = bearerToken(req) ?? "";
    revokeToken(db, token);
    deps.hub.closeSession(token);
    return { status: 200, body: { ok: true } };
  });
}
