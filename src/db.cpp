#include "db.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vorn::db {

namespace {

constexpr const char* kKeyFile = "vorn.key";
constexpr const char* kCurrentUserFile = "current-user";
constexpr const char* kLegacyDb = "vorn.db";
constexpr const char* kLegacyBackup = "vorn-legacy-backup.db";

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS conversations (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  name TEXT,
  unread INTEGER NOT NULL DEFAULT 0,
  last_message_text TEXT,
  last_message_at TEXT,
  updated_at TEXT,
  avatar_url TEXT
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  sender_id TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT 'text',
  content TEXT NOT NULL DEFAULT '',
  created_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_local_messages_conv ON messages(conversation_id, id DESC);
CREATE TABLE IF NOT EXISTS kv (
  key TEXT PRIMARY KEY,
  value TEXT
);
CREATE TABLE IF NOT EXISTS friends (
  user_id TEXT PRIMARY KEY,
  username TEXT,
  nickname TEXT,
  avatar_url TEXT,
  signature TEXT,
  remark TEXT
);
CREATE TABLE IF NOT EXISTS friend_requests (
  id INTEGER PRIMARY KEY,
  from_uid TEXT,
  username TEXT,
  nickname TEXT,
  message TEXT,
  created_at TEXT
);
CREATE TABLE IF NOT EXISTS favorites (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_type TEXT NOT NULL,
  item_id INTEGER NOT NULL,
  conv_id TEXT,
  snapshot TEXT NOT NULL,
  sender_name TEXT,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_fav_item ON favorites(item_type, item_id);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  conv_id TEXT NOT NULL,
  content TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'text',
  media_url TEXT,
  reply_to INTEGER,
  created_at TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS conv_members (
  conv_id TEXT,
  user_id TEXT,
  username TEXT,
  nickname TEXT,
  role TEXT,
  avatar_url TEXT,
  PRIMARY KEY (conv_id, user_id)
);
)sql";

// No schema version is kept: every opening tries every addition and older files converge.
constexpr std::array<const char*, 14> kMigrations = {
    "ALTER TABLE messages ADD COLUMN media_url TEXT",
    "ALTER TABLE messages ADD COLUMN reply_to_message_id INTEGER",
    "ALTER TABLE messages ADD COLUMN recalled_at TEXT",
    "ALTER TABLE friends ADD COLUMN avatar_url TEXT",
    "ALTER TABLE conv_members ADD COLUMN avatar_url TEXT",
    "ALTER TABLE friends ADD COLUMN signature TEXT",
    "ALTER TABLE friends ADD COLUMN remark TEXT",
    "ALTER TABLE messages ADD COLUMN edited_at TEXT",
    "ALTER TABLE messages ADD COLUMN burn_after_reading INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE messages ADD COLUMN burned_at TEXT",
    "ALTER TABLE conversations ADD COLUMN muted INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE conversations ADD COLUMN avatar_url TEXT",
    "ALTER TABLE conversations ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE conversations ADD COLUMN member_count INTEGER NOT NULL DEFAULT 0",
};

constexpr const char* kKvGet = "SELECT value FROM kv WHERE key = $1";
constexpr const char* kKvSet =
    "INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";
constexpr const char* kFavAdd =
    "INSERT OR REPLACE INTO favorites (item_type, item_id, conv_id, snapshot, sender_name, "
    "created_at)\n         VALUES ($1, $2, $3, $4, $5, $6)";
constexpr const char* kFavRemove = "DELETE FROM favorites WHERE item_type = $1 AND item_id = $2";
constexpr const char* kFavIs = "SELECT 1 FROM favorites WHERE item_type = $1 AND item_id = $2";
constexpr const char* kFavList =
    "SELECT id, item_type, item_id, conv_id, snapshot, sender_name, created_at FROM favorites "
    "ORDER BY id DESC";

constexpr const char* kStoreMessage =
    "INSERT OR IGNORE INTO messages (id, conversation_id, sender_id, type, content, created_at, "
    "media_url, reply_to_message_id, recalled_at, edited_at, burn_after_reading, burned_at)\n"
    "         VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12)";
// A burnt message keeps its placeholder: an edit arriving later must not bring the text back.
constexpr const char* kApplyEdit =
    "UPDATE messages SET content = $1, edited_at = $2 WHERE id = $3 AND burned_at IS NULL";
constexpr const char* kApplyBurn =
    "UPDATE messages SET burned_at = $1, content = '[已焚毁]', media_url = NULL WHERE id = $2 AND "
    "burned_at IS NULL";
constexpr const char* kApplyRecall =
    "UPDATE messages SET recalled_at = $1 WHERE id = $2 AND recalled_at IS NULL";
constexpr const char* kUpsertConversation =
    "INSERT INTO conversations (id, type, name, unread, last_message_text, last_message_at, muted, "
    "pinned, member_count, avatar_url, updated_at)\n"
    "         VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,datetime('now'))\n"
    "         ON CONFLICT(id) DO UPDATE SET type=excluded.type, name=excluded.name, "
    "unread=excluded.unread,\n"
    "           last_message_text=excluded.last_message_text, "
    "last_message_at=excluded.last_message_at,\n"
    "           muted=excluded.muted, pinned=excluded.pinned, member_count=excluded.member_count, "
    "avatar_url=excluded.avatar_url, updated_at=datetime('now')";
constexpr const char* kDeleteFriends = "DELETE FROM friends";
constexpr const char* kInsertFriend =
    "INSERT OR REPLACE INTO friends (user_id, username, nickname, avatar_url, signature, remark) "
    "VALUES ($1,$2,$3,$4,$5,$6)";
constexpr const char* kDeleteRequests = "DELETE FROM friend_requests";
constexpr const char* kInsertRequest =
    "INSERT OR REPLACE INTO friend_requests (id, from_uid, username, nickname, message, "
    "created_at) VALUES ($1,$2,$3,$4,$5,$6)";
constexpr const char* kDeleteMembers = "DELETE FROM conv_members WHERE conv_id = $1";
constexpr const char* kInsertMember =
    "INSERT OR REPLACE INTO conv_members (conv_id, user_id, username, nickname, avatar_url) "
    "VALUES ($1,$2,$3,$4,$5)";
constexpr const char* kSetPinned = "UPDATE conversations SET pinned = $1 WHERE id = $2";
constexpr const char* kSetMuted = "UPDATE conversations SET muted = $1 WHERE id = $2";
constexpr const char* kOutboxAdd =
    "INSERT INTO outbox (conv_id, content, kind, media_url, reply_to, created_at) VALUES "
    "($1,$2,$3,$4,$5,$6)";
constexpr const char* kOutboxAll =
    "SELECT id, conv_id, content, kind, media_url, reply_to, created_at, attempts FROM outbox "
    "ORDER BY id ASC";
constexpr const char* kOutboxForConv =
    "SELECT id, conv_id, content, kind, media_url, reply_to, created_at, attempts FROM outbox "
    "WHERE conv_id = $1 ORDER BY id ASC";
constexpr const char* kOutboxBump = "UPDATE outbox SET attempts = attempts + 1 WHERE id = $1";
constexpr const char* kOutboxDelete = "DELETE FROM outbox WHERE id = $1";
constexpr const char* kMaxMessageId =
    "SELECT COALESCE(MAX(id), 0) FROM messages WHERE conversation_id = $1";
constexpr const char* kCachedMediaUrls =
    "SELECT DISTINCT media_url FROM messages WHERE media_url IS NOT NULL AND media_url != '' AND "
    "id > 0";
constexpr const char* kLocalEdit =
    "UPDATE messages SET content = $1, edited_at = datetime('now') WHERE id = $2";
constexpr const char* kLocalBurn =
    "UPDATE messages SET burned_at = datetime('now'), content = '[burned]', media_url = NULL WHERE "
    "id = $1";

constexpr const char* kLocalConversations =
    "SELECT id, type, name, unread, last_message_text, last_message_at, muted, pinned, "
    "member_count, avatar_url FROM conversations ORDER BY pinned DESC, "
    "datetime(COALESCE(last_message_at, updated_at)) DESC";
constexpr const char* kLocalMessages =
    "SELECT id, conversation_id, sender_id, type, content, created_at, media_url, "
    "reply_to_message_id, recalled_at, edited_at, burn_after_reading, burned_at FROM messages "
    "WHERE conversation_id = $1 ORDER BY id DESC LIMIT $2";
constexpr const char* kSearchMessages =
    "SELECT m.id, m.conversation_id, c.name, m.type, m.content, m.created_at\n"
    "         FROM messages m LEFT JOIN conversations c ON c.id = m.conversation_id\n"
    "         WHERE m.content LIKE $1 AND m.recalled_at IS NULL\n"
    "         ORDER BY m.id DESC LIMIT 50";
constexpr const char* kSearchConvMessages =
    "SELECT id, sender_id, type, content, created_at FROM messages WHERE conversation_id = ?1 AND "
    "recalled_at IS NULL AND burned_at IS NULL AND (?2 = '' OR content LIKE ?2 ESCAPE '!') AND "
    "(?3 = '' OR type = ?3) ORDER BY id DESC LIMIT 200";
constexpr const char* kClearMessages = "DELETE FROM messages WHERE conversation_id = ?1";
constexpr const char* kClearPreview =
    "UPDATE conversations SET last_message_text = NULL, last_message_at = NULL WHERE id = ?1";
constexpr const char* kLocalFriends =
    "SELECT user_id, username, nickname, avatar_url, signature, remark FROM friends ORDER BY "
    "username";
constexpr const char* kLocalFriendRequests =
    "SELECT id, from_uid, username, nickname, message, created_at FROM friend_requests ORDER BY "
    "id DESC";
constexpr const char* kLocalConvMembers =
    "SELECT user_id, username, nickname, avatar_url FROM conv_members WHERE conv_id = $1";

std::string errno_text(const fs::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

Expected<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_text(path, errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail(errno_text(path, errno));
  return buf.str();
}

// Writes a file readable by its owner only (the key file guards every user database).
Status write_private_file(const fs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(path, errno));
  Status st = ok_status();
  if (::fchmod(fd, 0600) != 0) st = fail(errno_text(path, errno));
  size_t done = 0;
  while (st && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) st = fail(errno_text(path, errno));
    else done += static_cast<size_t>(n);
  }
  if (st && ::fsync(fd) != 0) st = fail(errno_text(path, errno));
  ::close(fd);
  return st;
}

// Two random version-4 UUIDs side by side: 32 bytes with the version and variant bits fixed in
// each half, as earlier versions wrote the key; the format stays readable by them.
Expected<std::string> new_passphrase() {
  std::array<uint8_t, 32> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("random source: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  for (size_t half : {0u, 16u}) {
    bytes[half + 6] = static_cast<uint8_t>((bytes[half + 6] & 0x0F) | 0x40);
    bytes[half + 8] = static_cast<uint8_t>((bytes[half + 8] & 0x3F) | 0x80);
  }
  return hex_lower(bytes.data(), bytes.size());
}

Expected<std::string> load_or_create_passphrase(const fs::path& key_path) {
  std::error_code ec;
  if (fs::exists(key_path, ec)) {
    auto text = read_file(key_path);
    if (!text) return fail(text.error());
    if (!is_valid_utf8(*text)) return fail(key_path.string() + ": stream did not contain valid UTF-8");
    std::string pass = trim(*text);
    // An empty passphrase would leave new databases unencrypted; refuse it instead.
    if (pass.empty()) return fail(key_path.string() + ": key file is empty");
    return pass;
  }
  if (ec) return fail(key_path.string() + ": " + ec.message());
  auto pass = new_passphrase();
  if (!pass) return pass;
  if (auto st = write_private_file(key_path, *pass); !st) return fail(st.error());
  return pass;
}

void rename_ignoring_errors(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
}

std::string uid_from_legacy(Connection& legacy) {
  auto user = kv_get(legacy, "user");
  if (!user) return "0";
  Json parsed = Json::parse(*user, nullptr, false);
  if (!parsed.is_object()) return "0";
  auto it = parsed.find("id");
  if (it == parsed.end() || !it->is_string()) return "0";
  std::string uid = it->get<std::string>();
  // An id that cannot name a file is treated like any other unusable legacy id.
  return is_valid_uid(uid) ? uid : "0";
}

Expected<std::unique_ptr<Connection>> migrate_legacy(const fs::path& dir) {
  const fs::path legacy = dir / kLegacyDb;
  const fs::path key = dir / kKeyFile;
  std::string uid = "0";
  if (auto old = open_encrypted_database(legacy, key)) uid = uid_from_legacy(**old);

  auto conn = open_user_database(dir, uid);
  if (!conn) return conn;

  if (auto old = open_encrypted_database(legacy, key)) {
    for (const char* k : {"token", "user"}) {
      if (auto v = kv_get(**old, k)) (void)kv_set(**conn, k, *v);
    }
  }
  for (const char* suffix : {"-wal", "-shm", ""}) {
    rename_ignoring_errors(dir / (std::string(kLegacyDb) + suffix),
                           dir / (std::string(kLegacyBackup) + suffix));
  }
  std::error_code ec;
  if (fs::is_directory(dir / "media", ec)) rename_ignoring_errors(dir / "media", dir / ("media-" + uid));
  write_current_user(dir, uid);
  return conn;
}

Expected<std::unique_ptr<Connection>> open_for_startup(const Expected<fs::path>& dir_or_error) {
  if (!dir_or_error) return fail(dir_or_error.error());
  const fs::path& dir = *dir_or_error;
  if (auto st = ensure_app_dir(dir); !st) return fail(st.error());
  if (auto uid = read_current_user(dir)) return open_user_database(dir, *uid);
  std::error_code ec;
  if (!fs::exists(dir / kLegacyDb, ec)) {
    write_current_user(dir, "0");
    return open_user_database(dir, "0");
  }
  return migrate_legacy(dir);
}

}  // namespace

void DbState::replace(std::unique_ptr<Connection> conn) {
  std::unique_ptr<Connection> old;
  {
    std::lock_guard lock(mu_);
    old = std::exchange(conn_, std::move(conn));
    old.reset();
  }
}

Status ensure_app_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(dir.string() + ": " + ec.message());
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail(dir.string() + ": " + ec.message());
  return ok_status();
}

bool is_valid_uid(std::string_view uid) {
  if (uid.empty() || uid == "." || uid == "..") return false;
  return uid.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> read_current_user(const fs::path& dir) {
  auto text = read_file(dir / kCurrentUserFile);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::string uid = trim(*text);
  if (uid.empty()) return std::nullopt;
  return uid;
}

void write_current_user(const fs::path& dir, const std::string& uid) {
  std::ofstream out(dir / kCurrentUserFile, std::ios::binary | std::ios::trunc);
  out << uid;
}

Expected<std::unique_ptr<Connection>> open_encrypted_database(const fs::path& db_path,
                                                              const fs::path& key_path) {
  auto pass = load_or_create_passphrase(key_path);
  if (!pass) return fail(pass.error());
  auto conn = Connection::open(db_path.string());
  if (!conn) return conn;
  if (auto st = (*conn)->exec("PRAGMA key = " + sql::quote_literal(*pass)); !st) return fail(st.error());
  // First statement that reads the file: a wrong key or a plain SQLite file fails here.
  if (auto st = (*conn)->exec("PRAGMA journal_mode = WAL"); !st) return fail(st.error());
  return conn;
}

Expected<std::unique_ptr<Connection>> open_user_database(const fs::path& dir, const std::string& uid) {
  if (!is_valid_uid(uid)) return fail("invalid user id");
  auto conn = open_encrypted_database(dir / ("vorn-" + uid + ".db"), dir / kKeyFile);
  if (!conn) return conn;
  if (auto st = apply_schema(**conn); !st) return fail(st.error());
  return conn;
}

Status apply_schema(Connection& conn) {
  if (auto st = conn.exec(kSchema); !st) return st;
  run_migrations(conn);
  return ok_status();
}

void run_migrations(Connection& conn) {
  for (const char* stmt : kMigrations) (void)conn.exec(stmt);
}

StartupStore open_at_startup(const Expected<fs::path>& dir) {
  auto conn = open_for_startup(dir);
  if (conn) return {std::move(*conn), std::nullopt};
  std::string why = conn.error();
  log_line("db init failed, fallback to in-memory: " + why);
  auto mem = Connection::open(":memory:");
  if (!mem) throw std::runtime_error("in-memory database: " + mem.error());
  if (auto st = apply_schema(**mem); !st) throw std::runtime_error("in-memory database: " + st.error());
  return {std::move(*mem), std::move(why)};
}

Status use_user(DbState& state, const Expected<fs::path>& dir, const std::string& uid) {
  if (!is_valid_uid(uid)) return fail("invalid user id");
  if (!dir) return fail(dir.error());
  if (auto current = read_current_user(*dir); current && *current == uid && uid != "0") {
    return ok_status();
  }
  if (auto st = ensure_app_dir(*dir); !st) return st;
  auto conn = open_user_database(*dir, uid);
  if (!conn) return fail(conn.error());
  state.replace(std::move(*conn));
  write_current_user(*dir, uid);
  return ok_status();
}

std::optional<std::string> kv_get(Connection& conn, const std::string& key) {
  auto st = conn.prepare(kKvGet);
  if (!st) return std::nullopt;
  st->bind(1, key);
  auto has = st->step();
  if (!has || !*has) return std::nullopt;
  Row row = st->row();
  Json v = row.text(0);
  if (!row.ok()) return std::nullopt;
  return v.get<std::string>();
}

Status kv_set(Connection& conn, const std::string& key, const std::string& value) {
  auto st = conn.prepare(kKvSet);
  if (!st) return fail(st.error());
  return st->bind(1, key).bind(2, value).run();
}

std::string current_user_id(Connection& conn) {
  auto user = kv_get(conn, "user");
  if (!user) return "";
  Json parsed = Json::parse(*user, nullptr, false);
  if (!parsed.is_object()) return "";
  auto it = parsed.find("id");
  return it != parsed.end() && it->is_string() ? it->get<std::string>() : "";
}

void add_favorite(Connection& conn, const FavoriteInput& fav) {
  auto st = conn.prepare(kFavAdd);
  if (!st) return;
  st->bind(1, fav.item_type).bind(2, fav.item_id).bind(3, fav.conv_id).bind(4, fav.snapshot);
  st->bind(5, fav.sender_name).bind(6, now_rfc3339());
  (void)st->run();
}

void remove_favorite(Connection& conn, const std::string& item_type, int64_t item_id) {
  auto st = conn.prepare(kFavRemove);
  if (!st) return;
  (void)st->bind(1, item_type).bind(2, item_id).run();
}

bool is_favorited(Connection& conn, const std::string& item_type, int64_t item_id) {
  auto st = conn.prepare(kFavIs);
  if (!st) return false;
  st->bind(1, item_type).bind(2, item_id);
  auto has = st->step();
  return has && *has;
}

Json get_favorites(Connection& conn) {
  Json out = Json::array();
  auto st = conn.prepare(kFavList);
  if (!st) return out;
  for (auto has = st->step(); has && *has; has = st->step()) {
    Row r = st->row();
    Json fav = {{"id", r.integer(0)},        {"item_type", r.text(1)}, {"item_id", r.integer(2)},
                {"conv_id", r.opt_text(3)},  {"snapshot", r.text(4)},  {"sender_name", r.opt_text(5)},
                {"created_at", r.text(6)}};
    if (r.ok()) out.push_back(std::move(fav));
  }
  return out;
}

namespace {

// Runs a statement that returns no rows; `bind` fills its parameters.
template <class Bind>
Status run_statement(Connection& conn, const char* sql, Bind bind) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  bind(*st);
  return st->run();
}

// Runs a query and converts each row; rows that cannot be converted are left out.
template <class Bind, class Convert>
Expected<Json> query_rows(Connection& conn, const char* sql, Bind bind, Convert convert) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  bind(*st);
  Json out = Json::array();
  for (;;) {
    auto has = st->step();
    if (!has) return fail(has.error());
    if (!*has) return out;
    Row r = st->row();
    Json item = convert(r);
    if (r.ok()) out.push_back(std::move(item));
  }
}

const auto kNoParams = [](sql::Statement&) {};

Json message_json(Row& r) {
  return Json{{"id", r.integer(0)},           {"conversation_id", r.text(1)},
              {"sender_id", r.text(2)},       {"type", r.text(3)},
              {"content", r.text(4)},         {"created_at", r.text(5)},
              {"mediaUrl", r.opt_text(6)},    {"replyTo", r.opt_integer(7)},
              {"recalledAt", r.opt_text(8)},  {"editedAt", r.opt_text(9)},
              {"burnAfterReading", r.boolean(10)}, {"burnedAt", r.opt_text(11)}};
}

Expected<std::vector<OutboxRow>> outbox_rows(Connection& conn, const char* sql,
                                             const std::string* conv_id) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  if (conv_id) st->bind(1, *conv_id);
  std::vector<OutboxRow> out;
  for (;;) {
    auto has = st->step();
    if (!has) return fail(has.error());
    if (!*has) return out;
    Row r = st->row();
    Json id = r.integer(0), conv = r.text(1), content = r.text(2), kind = r.text(3);
    Json media = r.opt_text(4), reply = r.opt_integer(5), created = r.text(6);
    Json attempts = r.integer(7);
    if (!r.ok()) continue;
    OutboxRow row;
    row.id = id.get<int64_t>();
    row.conv_id = conv.get<std::string>();
    row.content = content.get<std::string>();
    row.kind = kind.get<std::string>();
    if (!media.is_null()) row.media_url = media.get<std::string>();
    if (!reply.is_null()) row.reply_to = reply.get<int64_t>();
    row.created_at = created.get<std::string>();
    row.attempts = attempts.get<int64_t>();
    out.push_back(std::move(row));
  }
}

Expected<int64_t> single_integer(Connection& conn, const char* sql, const std::string& param) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind(1, param);
  auto has = st->step();
  if (!has) return fail(has.error());
  if (!*has) return int64_t{0};
  return static_cast<int64_t>(sqlite3_column_int64(st->raw(), 0));
}

}  // namespace

Status store_message(Connection& conn, const MessageRecord& m) {
  auto inserted = run_statement(conn, kStoreMessage, [&](sql::Statement& st) {
    st.bind(1, m.id).bind(2, m.conversation_id).bind(3, m.sender_id).bind(4, m.type);
    st.bind(5, m.content).bind(6, m.created_at).bind(7, m.media_url).bind(8, m.reply_to);
    st.bind(9, m.recalled_at).bind(10, m.edited_at).bind(11, int64_t{m.burn_after_reading});
    st.bind(12, m.burned_at);
  });
  if (!inserted) return inserted;
  return apply_marks(conn, m);
}

Status apply_marks(Connection& conn, const MessageRecord& m) {
  if (m.edited_at) {
    (void)run_statement(conn, kApplyEdit, [&](sql::Statement& st) {
      st.bind(1, m.content).bind(2, *m.edited_at).bind(3, m.id);
    });
  }
  if (m.burned_at) {
    auto st = run_statement(conn, kApplyBurn,
                            [&](sql::Statement& s) { s.bind(1, *m.burned_at).bind(2, m.id); });
    if (!st) return st;
  }
  if (m.recalled_at) {
    auto st = run_statement(conn, kApplyRecall,
                            [&](sql::Statement& s) { s.bind(1, *m.recalled_at).bind(2, m.id); });
    if (!st) return st;
  }
  return ok_status();
}

Status upsert_conversation(Connection& conn, const ConversationRecord& c) {
  return run_statement(conn, kUpsertConversation, [&](sql::Statement& st) {
    st.bind(1, c.id).bind(2, c.type).bind(3, c.name).bind(4, c.unread);
    st.bind(5, c.last_message_text).bind(6, c.last_message_at).bind(7, int64_t{c.muted});
    st.bind(8, int64_t{c.pinned}).bind(9, c.member_count).bind(10, c.avatar_url);
  });
}

void replace_friends(Connection& conn, const std::vector<FriendRecord>& friends) {
  (void)run_statement(conn, kDeleteFriends, kNoParams);
  for (const auto& f : friends) {
    (void)run_statement(conn, kInsertFriend, [&](sql::Statement& st) {
      st.bind(1, f.user_id).bind(2, f.username).bind(3, f.nickname).bind(4, f.avatar_url);
      st.bind(5, f.signature).bind(6, f.remark);
    });
  }
}

void replace_friend_requests(Connection& conn, const std::vector<FriendRequestRecord>& requests) {
  (void)run_statement(conn, kDeleteRequests, kNoParams);
  for (const auto& r : requests) {
    (void)run_statement(conn, kInsertRequest, [&](sql::Statement& st) {
      st.bind(1, r.id).bind(2, r.from_uid).bind(3, r.username).bind(4, r.nickname);
      st.bind(5, r.message).bind(6, r.created_at);
    });
  }
}

void replace_conv_members(Connection& conn, const std::string& conv_id,
                          const std::vector<MemberRecord>& members) {
  (void)run_statement(conn, kDeleteMembers, [&](sql::Statement& st) { st.bind(1, conv_id); });
  for (const auto& m : members) {
    (void)run_statement(conn, kInsertMember, [&](sql::Statement& st) {
      st.bind(1, conv_id).bind(2, m.user_id).bind(3, m.username).bind(4, m.nickname);
      st.bind(5, m.avatar_url);
    });
  }
}

Status set_conversation_flag(Connection& conn, ConversationFlag flag, bool value,
                             const std::string& conv_id) {
  const char* sql = flag == ConversationFlag::Pinned ? kSetPinned : kSetMuted;
  return run_statement(conn, sql,
                       [&](sql::Statement& st) { st.bind(1, int64_t{value}).bind(2, conv_id); });
}

Expected<int64_t> outbox_add(Connection& conn, const OutboxInput& row) {
  auto st = run_statement(conn, kOutboxAdd, [&](sql::Statement& s) {
    s.bind(1, row.conv_id).bind(2, row.content).bind(3, row.kind).bind(4, row.media_url);
    s.bind(5, row.reply_to).bind(6, row.created_at);
  });
  if (!st) return fail(st.error());
  return static_cast<int64_t>(sqlite3_last_insert_rowid(conn.raw()));
}

Expected<std::vector<OutboxRow>> outbox_list_all(Connection& conn) {
  return outbox_rows(conn, kOutboxAll, nullptr);
}

Expected<std::vector<OutboxRow>> outbox_list_for_conversation(Connection& conn,
                                                              const std::string& conv_id) {
  return outbox_rows(conn, kOutboxForConv, &conv_id);
}

Status outbox_bump_attempts(Connection& conn, int64_t id) {
  return run_statement(conn, kOutboxBump, [&](sql::Statement& st) { st.bind(1, id); });
}

Status outbox_delete(Connection& conn, int64_t id) {
  return run_statement(conn, kOutboxDelete, [&](sql::Statement& st) { st.bind(1, id); });
}

Expected<int64_t> max_message_id(Connection& conn, const std::string& conv_id) {
  return single_integer(conn, kMaxMessageId, conv_id);
}

Expected<std::vector<std::string>> cached_media_urls(Connection& conn) {
  auto rows = query_rows(conn, kCachedMediaUrls, kNoParams, [](Row& r) { return r.text(0); });
  if (!rows) return fail(rows.error());
  std::vector<std::string> out;
  for (auto& u : *rows) out.push_back(u.get<std::string>());
  return out;
}

Status local_edit(Connection& conn, const std::string& content, int64_t id) {
  return run_statement(conn, kLocalEdit, [&](sql::Statement& st) { st.bind(1, content).bind(2, id); });
}

Status local_burn(Connection& conn, int64_t id) {
  return run_statement(conn, kLocalBurn, [&](sql::Statement& st) { st.bind(1, id); });
}

Json pending_message_json(const OutboxRow& row, const std::string& sender_id) {
  return Json{{"id", -row.id},
              {"conversation_id", row.conv_id},
              {"sender_id", sender_id},
              {"type", row.kind},
              {"content", row.content},
              {"created_at", row.created_at},
              {"mediaUrl", row.media_url ? Json(*row.media_url) : Json(nullptr)},
              {"replyTo", row.reply_to ? Json(*row.reply_to) : Json(nullptr)},
              {"recalledAt", nullptr},
              {"editedAt", nullptr},
              {"burnAfterReading", false},
              {"burnedAt", nullptr}};
}

Expected<Json> local_conversations(Connection& conn) {
  return query_rows(conn, kLocalConversations, kNoParams, [](Row& r) {
    return Json{{"id", r.text(0)},           {"type", r.text(1)},
                {"name", r.opt_text(2)},     {"unread", r.integer(3)},
                {"last_message_text", r.opt_text(4)}, {"last_message_at", r.opt_text(5)},
                {"muted", r.boolean(6)},     {"pinned", r.boolean(7)},
                {"memberCount", r.integer(8)}, {"avatar_url", r.opt_text(9)}};
  });
}

Expected<Json> local_messages(Connection& conn, const std::string& conv_id, int64_t limit) {
  auto stored = query_rows(
      conn, kLocalMessages, [&](sql::Statement& st) { st.bind(1, conv_id).bind(2, limit); },
      message_json);
  if (!stored) return stored;
  Json out = Json::array();
  for (auto it = stored->rbegin(); it != stored->rend(); ++it) out.push_back(std::move(*it));
  const std::string me = current_user_id(conn);
  if (auto pending = outbox_list_for_conversation(conn, conv_id)) {
    for (const auto& row : *pending) out.push_back(pending_message_json(row, me));
  }
  return out;
}

Expected<Json> search_messages(Connection& conn, const std::string& q) {
  return query_rows(
      conn, kSearchMessages, [&](sql::Statement& st) { st.bind(1, "%" + q + "%"); },
      [](Row& r) {
        return Json{{"id", r.integer(0)},  {"conv_id", r.text(1)}, {"conv_name", r.opt_text(2)},
                    {"type", r.text(3)},   {"content", r.text(4)}, {"created_at", r.text(5)}};
      });
}

std::string escape_like(std::string_view q) {
  std::string out;
  for (char c : q) {
    if (c == '!' || c == '%' || c == '_') out += '!';
    out += c;
  }
  return out;
}

Expected<Json> search_conv_messages(Connection& conn, const std::string& conv_id,
                                    const std::string& q, const std::string& kind) {
  const bool blank = trim(q).empty();
  const std::string contains = "%" + escape_like(q) + "%";
  std::string pattern, type;
  if (kind == "text" || kind == "all") {
    if (blank) return Json::array();
    pattern = contains;
    type = kind == "text" ? "text" : "";
  } else if (kind == "link") {
    pattern = "%http%", type = "text";
  } else if (kind == "file" || kind == "image" || kind == "voice" || kind == "video") {
    type = kind;
  } else {
    pattern = blank ? "%%" : contains;
  }
  return query_rows(
      conn, kSearchConvMessages,
      [&](sql::Statement& st) { st.bind(1, conv_id).bind(2, pattern).bind(3, type); },
      [](Row& r) {
        return Json{{"id", r.integer(0)}, {"sender_id", r.text(1)}, {"type", r.text(2)},
                    {"content", r.text(3)}, {"created_at", r.text(4)}};
      });
}

int64_t clear_conv_history(Connection& conn, const std::string& conv_id) {
  // The cursor keeps the service from handing the cleared messages back on the next sync.
  if (auto max = max_message_id(conn, conv_id); max && *max > 0) {
    (void)kv_set(conn, "cursor:" + conv_id, std::to_string(*max));
  }
  int64_t deleted = 0;
  if (run_statement(conn, kClearMessages, [&](sql::Statement& st) { st.bind(1, conv_id); })) {
    deleted = conn.changes();
  }
  (void)run_statement(conn, kClearPreview, [&](sql::Statement& st) { st.bind(1, conv_id); });
  return deleted;
}

Expected<Json> local_friends(Connection& conn) {
  return query_rows(conn, kLocalFriends, kNoParams, [](Row& r) {
    return Json{{"user_id", r.text(0)},      {"username", r.text(1)},  {"nickname", r.opt_text(2)},
                {"avatar_url", r.opt_text(3)}, {"signature", r.opt_text(4)}, {"remark", r.opt_text(5)}};
  });
}

Expected<Json> local_friend_requests(Connection& conn) {
  return query_rows(conn, kLocalFriendRequests, kNoParams, [](Row& r) {
    return Json{{"id", r.integer(0)},      {"from_uid", r.text(1)}, {"username", r.text(2)},
                {"nickname", r.opt_text(3)}, {"message", r.opt_text(4)}, {"created_at", r.text(5)}};
  });
}

Expected<Json> local_conv_members(Connection& conn, const std::string& conv_id) {
  return query_rows(
      conn, kLocalConvMembers, [&](sql::Statement& st) { st.bind(1, conv_id); },
      [](Row& r) {
        return Json{{"user_id", r.text(0)}, {"username", r.text(1)}, {"nickname", r.opt_text(2)},
                    {"avatar_url", r.opt_text(3)}};
      });
}

}  // namespace vorn::db
