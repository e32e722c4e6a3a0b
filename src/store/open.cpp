// Opening the store: the app data folder's files, the key, the schema and its migrations, the
// start-up fallback and switching users.

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "base/os/files.h"
#include "base/os/paths.h"
#include "base/os/random.h"
#include "base/text.h"
#include "store/store.h"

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
constexpr std::array<const char*, 16> kMigrations = {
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
    "ALTER TABLE outbox ADD COLUMN client_id TEXT",
    "ALTER TABLE outbox ADD COLUMN burn INTEGER NOT NULL DEFAULT 0",
};

std::string errno_text(const fs::path& path, int err) {
  return os::utf8(path) + ": " + std::strerror(err);
}

Expected<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_text(path, errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail(errno_text(path, errno));
  return buf.str();
}

// Two random version-4 UUIDs side by side: 32 bytes with the version and variant bits fixed in
// each half, as earlier versions wrote the key; the format stays readable by them.
Expected<std::string> new_passphrase() {
  std::array<uint8_t, 32> bytes{};
  if (auto st = os::random_bytes(bytes.data(), bytes.size()); !st) return fail(st.error());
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
    if (!is_valid_utf8(*text))
      return fail(os::utf8(key_path) + ": stream did not contain valid UTF-8");
    std::string pass = trim(*text);
    // An empty passphrase would leave new databases unencrypted; refuse it instead.
    if (pass.empty()) return fail(os::utf8(key_path) + ": key file is empty");
    return pass;
  }
  if (ec) return fail(os::utf8(key_path) + ": " + ec.message());
  auto pass = new_passphrase();
  if (!pass) return pass;
  if (auto st = os::write_private_file(key_path, *pass); !st)
    return fail(os::utf8(key_path) + ": " + st.error());
  return pass;
}

void rename_ignoring_errors(const fs::path& from, const fs::path& to) {
  (void)os::replace_file(from, to);
}

std::string uid_from_legacy(Connection& legacy) {
  auto user = kv_get(legacy, "user");
  if (!user) return "0";
  Json parsed = read_json(*user);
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
  if (fs::is_directory(dir / "media", ec))
    rename_ignoring_errors(dir / "media", dir / os::from_utf8("media-" + uid));
  write_current_user(dir, uid);
  return conn;
}

Expected<std::unique_ptr<Connection>> open_for_startup(const Expected<fs::path>& dir_or_error,
                                                       const RestrictMode& restrict) {
  if (!dir_or_error) return fail(dir_or_error.error());
  const fs::path& dir = *dir_or_error;
  if (auto st = ensure_app_dir(dir, restrict); !st) return fail(st.error());
  if (auto uid = read_current_user(dir)) return open_user_database(dir, *uid);
  std::error_code ec;
  if (!fs::exists(dir / kLegacyDb, ec)) {
    write_current_user(dir, "0");
    return open_user_database(dir, "0");
  }
  return migrate_legacy(dir);
}

}  // namespace

Store::Store(std::shared_ptr<std::mutex> mu, std::unique_ptr<Connection> conn, uint64_t generation)
    : mu_(std::move(mu)), conn_(std::move(conn)), generation_(generation) {}

Store::Locked Store::lock() {
  std::unique_lock lock(*mu_);
  return Locked(std::move(lock), conn_.get());
}

bool Store::current() const {
  std::lock_guard lock(*mu_);
  return conn_ != nullptr;
}

DbState::DbState(std::unique_ptr<Connection> conn)
    : upkeep_(std::make_unique<UpkeepWorker>([this] { return upkeep_step(); })) {
  if (conn) arm(*conn);
  store_ = std::make_shared<Store>(mu_, std::move(conn), ++generations_);
  wake_upkeep();
}

DbState::~DbState() {
  upkeep_.reset();  // its slices use the connection
  stop_check();
}

void DbState::wake_upkeep() { upkeep_->wake(); }

void DbState::arm(Connection& conn) {
  conn.watch_for_damage([this](const std::string& text) {
    std::lock_guard lock(listener_mu_);
    if (listener_) listener_(text);
  });
}

void DbState::on_damage(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(listener_mu_);
  listener_ = std::move(listener);
}

DbState::Locked DbState::lock() {
  // The lock first: `replace` swaps the session under it.
  std::unique_lock lock(*mu_);
  return Locked(std::move(lock), store_->conn_.get());
}

StoreRef DbState::current() {
  std::lock_guard lock(*mu_);
  return store_;
}

void DbState::replace(std::unique_ptr<Connection> conn) {
  if (conn) arm(*conn);
  std::unique_ptr<Connection> old;
  {
    std::lock_guard lock(*mu_);
    old = std::move(store_->conn_);
    store_ = std::make_shared<Store>(mu_, std::move(conn), ++generations_);
  }
  // Outside the lock: closing writes the log back into the file. Nobody else can reach it now.
  old.reset();
  wake_upkeep();
}

namespace {

// What SQLite's check of the whole store reports: its first findings, or nothing when it finds
// the store sound or cannot tell (interrupted, busy, the key gone).
std::optional<std::string> integrity_findings(Connection& conn) {
  auto damage_or_nothing = [&conn](const std::string& text) -> std::optional<std::string> {
    if (Connection::is_damage(sqlite3_extended_errcode(conn.raw()))) return text;
    return std::nullopt;
  };
  auto st = conn.prepare("PRAGMA integrity_check(8)");
  if (!st) return damage_or_nothing(st.error());
  auto row = st->step();
  if (!row) return damage_or_nothing(row.error());
  if (!*row) return std::nullopt;
  const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0));
  const std::string report = raw != nullptr ? raw : "";
  if (report == "ok") return std::nullopt;
  // One line per problem, under the name of the database checked.
  std::string findings;
  std::string_view rest = report;
  for (int taken = 0; !rest.empty() && taken < 2;) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line.starts_with("***")) continue;
    findings += (findings.empty() ? "" : "; ") + std::string(line);
    ++taken;
  }
  return findings.empty() ? report : findings;
}

}  // namespace

void DbState::stop_check() {
  std::lock_guard guard(check_mu_);
  {
    std::lock_guard lock(interrupt_mu_);
    cancel_check_ = true;
    if (checking_ != nullptr) sqlite3_interrupt(checking_);
  }
  cancelled_.notify_all();
  if (check_.joinable()) check_.join();
  std::lock_guard lock(interrupt_mu_);
  cancel_check_ = false;
}

void DbState::finish_check() {
  std::lock_guard guard(check_mu_);
  if (check_.joinable()) check_.join();
}

void DbState::delay_checks(std::chrono::milliseconds after) {
  std::lock_guard guard(check_mu_);
  check_after_ = after;
}

void DbState::check_in_background() {
  const StoreRef store = current();
  std::string file;
  if (auto conn = store->lock()) file = conn->file();
  if (file.empty()) return;  // in memory: nothing on disk to check
  stop_check();
  std::lock_guard guard(check_mu_);
  check_ = std::thread([this, store, file, after = check_after_] {
    {
      std::unique_lock lock(interrupt_mu_);
      if (cancelled_.wait_for(lock, after, [this] { return cancel_check_; })) return;
    }
    const fs::path key = os::from_utf8(file).parent_path() / kKeyFile;
    std::error_code ec;
    // Never a new key: that would lock every store out at the next start.
    if (!fs::exists(key, ec)) return;
    auto conn = open_encrypted_database(file, key);
    if (!conn) return;
    // The check only reads; it must not be the one whose close moves the log into the file.
    sqlite3_db_config((*conn)->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout((*conn)->raw(), 5000);
    {
      std::lock_guard lock(interrupt_mu_);
      if (cancel_check_) return;
      checking_ = (*conn)->raw();
    }
    auto findings = integrity_findings(**conn);
    {
      std::lock_guard lock(interrupt_mu_);
      checking_ = nullptr;
      if (cancel_check_) return;
    }
    if (!findings) return;
    // Only the session it checked: a store opened since has not been checked.
    if (auto locked = store->lock()) locked->mark_damaged(*findings);
  });
}

Status ensure_app_dir(const fs::path& dir, const RestrictMode& restrict) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os::utf8(dir) + ": " + ec.message());
  if (const std::string refused = restrict(dir); !refused.empty()) {
    log_line("app data folder keeps its mode: " + os::utf8(dir) + ": " + refused);
  }
  return ok_status();
}

bool is_valid_uid(std::string_view uid) { return os::is_plain_name(uid); }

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
  auto conn = Connection::open(os::utf8(db_path));
  if (!conn) return conn;
  if (auto st = (*conn)->exec("PRAGMA key = " + sql::quote_literal(*pass)); !st)
    return fail(st.error());
  // First statement that reads the file: a wrong key or a plain SQLite file fails here.
  if (auto st = (*conn)->exec("PRAGMA journal_mode = WAL"); !st) return fail(st.error());
  return conn;
}

Expected<std::unique_ptr<Connection>> open_user_database(const fs::path& dir,
                                                         const std::string& uid) {
  if (!is_valid_uid(uid)) return fail("invalid user id");
  auto conn = open_encrypted_database(dir / os::from_utf8("vorn-" + uid + ".db"), dir / kKeyFile);
  if (!conn) return conn;
  if (auto st = apply_schema(**conn); !st) return fail(st.error());
  return conn;
}

Status apply_schema(Connection& conn) {
  if (auto st = register_search_tokenizer(conn); !st) return st;
  // A REPLACE that deletes a message must run the delete trigger too, or the search index
  // would keep tokens of a row that is gone.
  if (auto st = conn.exec("PRAGMA recursive_triggers = ON"); !st) return st;
  if (auto st = conn.exec(kSchema); !st) return st;
  run_migrations(conn);
  // Without the index the store still works and search scans, so a failed build does not
  // fail the opening. A large build is left to the upkeep, off the opening's thread.
  if (auto st = start_search_index(conn); !st)
    log_line("store: search index not built: " + st.error());
  return ok_status();
}

void run_migrations(Connection& conn) {
  for (const char* stmt : kMigrations) (void)conn.exec(stmt);
}

StartupStore open_at_startup(const Expected<fs::path>& dir, const RestrictMode& restrict) {
  auto conn = open_for_startup(dir, restrict);
  if (conn) return {std::move(*conn), std::nullopt};
  std::string why = conn.error();
  log_line("db init failed, fallback to in-memory: " + why);
  auto mem = Connection::open(":memory:");
  if (!mem) throw std::runtime_error("in-memory database: " + mem.error());
  if (auto st = apply_schema(**mem); !st)
    throw std::runtime_error("in-memory database: " + st.error());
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
  state.check_in_background();
  write_current_user(*dir, uid);
  return ok_status();
}
}  // namespace vorn::db
