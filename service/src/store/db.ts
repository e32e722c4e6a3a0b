import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";

export type DB = Database.Database;

/**
 * Schema versions in order; each entry moves the database from version i to
 * i + 1. Append only: a released step is never edited.
 */
const MIGRATIONS: string[] = [
  `
  CREATE TABLE meta (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
  );

  CREATE TABLE users (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    username      TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email         TEXT UNIQUE COLLATE NOCASE,
    phone         TEXT UNIQUE,
    password_hash TEXT NOT NULL,
    nickname      TEXT NOT NULL DEFAULT '',
    avatar_url    TEXT,
    gender        TEXT,
    region        TEXT,
    signature     TEXT NOT NULL DEFAULT '',
    created_at    TEXT NOT NULL
  );

  -- Only a hash of each token is kept: a copy of the database signs nobody in.
  CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL
  );
  CREATE INDEX sessions_user ON sessions(user_id);

  CREATE TABLE email_codes (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    email      TEXT NOT NULL COLLATE NOCASE,
    code       TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts   INTEGER NOT NULL DEFAULT 0,
    used       INTEGER NOT NULL DEFAULT 0
  );
  CREATE INDEX email_codes_email ON email_codes(email);

  CREATE TABLE conversations (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    type       TEXT NOT NULL CHECK (type IN ('single', 'group')),
    name       TEXT,
    avatar_url TEXT,
    -- "lowId:highId" for one-to-one chats, so a pair never gets two chats
    pair_key   TEXT UNIQUE,
    created_at TEXT NOT NULL
  );

  CREATE TABLE conv_members (
    conv_id      INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    user_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    role         TEXT NOT NULL DEFAULT 'member' CHECK (role IN ('owner', 'member')),
    muted        INTEGER NOT NULL DEFAULT 0,
    pinned       INTEGER NOT NULL DEFAULT 0,
    last_read_id INTEGER NOT NULL DEFAULT 0,
    joined_at    TEXT NOT NULL,
    PRIMARY KEY (conv_id, user_id)
  );
  CREATE INDEX conv_members_user ON conv_members(user_id);

  -- AUTOINCREMENT: message ids are never reused and grow over time, which
  -- clients rely on when they ask for everything after the highest id they hold.
  CREATE TABLE messages (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    conv_id             INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    sender_id           INTEGER NOT NULL REFERENCES users(id),
    type                TEXT NOT NULL,
    content             TEXT NOT NULL,
    media_url           TEXT,
    reply_to_message_id INTEGER,
    burn_after_reading  INTEGER NOT NULL DEFAULT 0,
    created_at          TEXT NOT NULL,
    edited_at           TEXT,
    recalled_at         TEXT,
    burned_at           TEXT
  );
  CREATE INDEX messages_conv ON messages(conv_id, id);

  CREATE TABLE friendships (
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    friend_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    remark     TEXT,
    created_at TEXT NOT NULL,
    PRIMARY KEY (user_id, friend_id)
  );

  CREATE TABLE friend_requests (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    from_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    to_id        INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    message      TEXT NOT NULL DEFAULT '',
    status       TEXT NOT NULL DEFAULT 'pending'
                 CHECK (status IN ('pending', 'accepted', 'rejected')),
    created_at   TEXT NOT NULL,
    responded_at TEXT
  );
  CREATE INDEX friend_requests_to ON friend_requests(to_id, status);

  CREATE TABLE files (
    name         TEXT PRIMARY KEY,
    owner_id     INTEGER REFERENCES users(id) ON DELETE SET NULL,
    kind         TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size         INTEGER NOT NULL,
    data         BLOB NOT NULL,
    created_at   TEXT NOT NULL
  );
  `,
  `
  -- One row per direction: a block belongs to whoever made it, and only they lift it.
  CREATE TABLE blocks (
    blocker_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    blocked_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    PRIMARY KEY (blocker_id, blocked_id)
  );
  CREATE INDEX blocks_blocked ON blocks(blocked_id);
  `,
];

/** Tables emptied by a reset, children before parents. */
const DATA_TABLES = [
  "blocks",
  "files",
  "friend_requests",
  "friendships",
  "messages",
  "conv_members",
  "conversations",
  "email_codes",
  "sessions",
  "users",
  "meta",
];

function migrate(db: DB): void {
  const current = db.pragma("user_version", { simple: true }) as number;
  for (let version = current; version < MIGRATIONS.length; version++) {
    db.transaction(() => {
      db.exec(MIGRATIONS[version]);
      db.pragma(`user_version = ${version + 1}`);
    })();
  }
}

export function openDatabase(file: string): DB {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.pragma("foreign_keys = ON");
  db.pragma("busy_timeout = 5000");
  migrate(db);
  return db;
}

/**
 * Empties every table. The AUTOINCREMENT counters are kept on purpose: ids
 * handed out before a reset are never handed out again, so a client that
 * still holds old rows cannot mistake new messages for ones it has.
 */
export function emptyDatabase(db: DB): void {
  db.transaction(() => {
    for (const table of DATA_TABLES) db.prepare(`DELETE FROM ${table}`).run();
  })();
}

export function getMeta(db: DB, key: string): string | null {
  const row = db.prepare("SELECT value FROM meta WHERE key = ?").get(key) as
    | { value: string }
    | undefined;
  return row ? row.value : null;
}

export function setMeta(db: DB, key: string, value: string): void {
  db.prepare(
    "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
  ).run(key, value);
}
