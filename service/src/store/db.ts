// The SQLite database: schema, migrations, opening, emptying and the meta table.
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
  `
  -- Groups: an announcement, a member cap, the current invite code and the polls milestone.
  -- Invite codes are stored lower-case and looked up that way, so a code read without regard
  -- to case still finds its group.
  ALTER TABLE conversations ADD COLUMN announcement TEXT NOT NULL DEFAULT '';
  ALTER TABLE conversations ADD COLUMN member_cap INTEGER NOT NULL DEFAULT 200;
  ALTER TABLE conversations ADD COLUMN invite_code TEXT;
  ALTER TABLE conversations ADD COLUMN invite_need_approval INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE conversations ADD COLUMN polls_unlocked_at TEXT;
  -- Set only by the test controls: the activity count to report instead of the measured one.
  ALTER TABLE conversations ADD COLUMN activity_override INTEGER;
  CREATE UNIQUE INDEX conversations_invite ON conversations(invite_code) WHERE invite_code IS NOT NULL;

  CREATE TABLE group_join_requests (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    conv_id      INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    user_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    status       TEXT NOT NULL DEFAULT 'pending'
                 CHECK (status IN ('pending', 'approved', 'rejected')),
    created_at   TEXT NOT NULL,
    responded_at TEXT
  );
  CREATE UNIQUE INDEX group_join_requests_pending
    ON group_join_requests(conv_id, user_id) WHERE status = 'pending';

  CREATE TABLE polls (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    conv_id    INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    creator_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    question   TEXT NOT NULL,
    options    TEXT NOT NULL, -- JSON array of option texts
    multiple   INTEGER NOT NULL DEFAULT 0,
    closed_at  TEXT,
    created_at TEXT NOT NULL
  );

  CREATE TABLE poll_votes (
    poll_id    INTEGER NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    option_idx INTEGER NOT NULL,
    PRIMARY KEY (poll_id, user_id, option_idx)
  );

  -- A notification without a user_id is for everyone; read marks are kept per user.
  CREATE TABLE notifications (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id    INTEGER REFERENCES users(id) ON DELETE CASCADE,
    kind       TEXT NOT NULL,
    title      TEXT NOT NULL DEFAULT '',
    text       TEXT NOT NULL DEFAULT '',
    image_url  TEXT,
    target_url TEXT,
    created_at TEXT NOT NULL
  );

  CREATE TABLE notification_reads (
    notification_id INTEGER NOT NULL REFERENCES notifications(id) ON DELETE CASCADE,
    user_id         INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    PRIMARY KEY (notification_id, user_id)
  );
  `,
  `
  CREATE TABLE moments (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    author_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    content    TEXT NOT NULL DEFAULT '',
    images     TEXT NOT NULL DEFAULT '[]', -- JSON array of /files/ paths, in display order
    created_at TEXT NOT NULL
  );
  CREATE INDEX moments_author ON moments(author_id, id);

  CREATE TABLE moment_likes (
    moment_id  INTEGER NOT NULL REFERENCES moments(id) ON DELETE CASCADE,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    PRIMARY KEY (moment_id, user_id)
  );

  -- A reply keeps whom it answered even after the comment it answered is deleted.
  CREATE TABLE moment_comments (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    moment_id           INTEGER NOT NULL REFERENCES moments(id) ON DELETE CASCADE,
    author_id           INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    content             TEXT NOT NULL,
    reply_to_comment_id INTEGER,
    reply_to_user_id    INTEGER REFERENCES users(id) ON DELETE SET NULL,
    created_at          TEXT NOT NULL
  );
  CREATE INDEX moment_comments_moment ON moment_comments(moment_id, id);

  -- One report per user; it counts for 30 minutes from reported_at (milliseconds).
  CREATE TABLE nearby_reports (
    user_id     INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    latitude    REAL NOT NULL,
    longitude   REAL NOT NULL,
    gender      TEXT,
    signature   TEXT,
    reported_at INTEGER NOT NULL
  );
  `,
  `
  -- The code behind a user's QR card, made on first use; replacing it voids the old one.
  ALTER TABLE users ADD COLUMN share_code TEXT;
  CREATE UNIQUE INDEX users_share_code ON users(share_code) WHERE share_code IS NOT NULL;
  `,
  `
  -- The sender's own id for a message, sent with every attempt; a repeat of it is answered with
  -- the message already stored instead of storing it again.
  ALTER TABLE messages ADD COLUMN client_msg_id TEXT;
  CREATE UNIQUE INDEX messages_client_msg_id
    ON messages(sender_id, client_msg_id) WHERE client_msg_id IS NOT NULL;
  `,
  `
  -- Who was removed from a group while which invite code was current: that code no longer lets
  -- them back in. A renewed code, or a member adding them again, lets them in once more.
  CREATE TABLE group_invite_voids (
    conv_id     INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    invite_code TEXT NOT NULL,
    PRIMARY KEY (conv_id, user_id, invite_code)
  );

  -- Each time a user's location report lands in another grid cell; kept across clearing the
  -- report, so that stopping and sharing again does not reset how often one may move.
  CREATE TABLE nearby_moves (
    user_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    cell     TEXT NOT NULL,
    moved_at INTEGER NOT NULL
  );
  CREATE INDEX nearby_moves_user ON nearby_moves(user_id, moved_at);

  -- Set when the recipient declined a friend request (not when a block settled it): the sender
  -- waits a while before asking the same person again.
  ALTER TABLE friend_requests ADD COLUMN declined_at TEXT;

  -- Reports from here on hold grid cell centres, never the position sent; older exact ones go.
  DELETE FROM nearby_reports;
  `,
];

/** Tables emptied by a reset, children before parents. */
const DATA_TABLES = [
  "nearby_moves",
  "group_invite_voids",
  "nearby_reports",
  "moment_comments",
  "moment_likes",
  "moments",
  "notification_reads",
  "notifications",
  "poll_votes",
  "polls",
  "group_join_requests",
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
