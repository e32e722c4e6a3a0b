#include "store/sqlite.h"

#include <filesystem>

#include "base/os/paths.h"

namespace vorn::sql {

Expected<std::unique_ptr<Connection>> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(text);
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  cache_.clear();  // statements first: close_v2 would otherwise linger as a zombie
  sqlite3_close_v2(db_);
}

Status Connection::exec(const std::string& sql) {
  char* err = nullptr;
  if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string text = err ? err : error_text();
    sqlite3_free(err);
    note(rc, text);
    return fail(text);
  }
  return ok_status();
}

Expected<Statement> Connection::prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      std::string text = error_text();
      note(rc, text);
      return fail(text);
    }
    it = cache_.emplace(sql, StmtHandle(raw)).first;
  }
  return Statement(it->second.get(), this);
}

std::string Connection::error_text() const { return sqlite3_errmsg(db_); }

std::string Connection::file() const {
  const char* name = sqlite3_db_filename(db_, "main");
  return name != nullptr ? name : "";
}

bool Connection::is_damage(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void Connection::watch_for_damage(std::function<void(const std::string&)> hook) {
  damage_hook_ = std::move(hook);
}

void Connection::note(int rc, const std::string& text) {
  if (damage_hook_ && is_damage(rc)) mark_damaged(text);
}

namespace {

// A copy of the damaged file (and its write-ahead log, where the latest pages may be) beside it,
// under names SQLite pairs up again. An earlier copy is never replaced: it shows the damage as
// first seen. Gives the copy's file name, or nothing when no copy could be made.
std::optional<std::string> keep_copy(const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path copy = os::from_utf8(file + ".damaged");
  std::error_code ec;
  if (fs::exists(copy, ec)) return os::utf8(copy.filename());
  if (!fs::copy_file(file, copy, ec)) return std::nullopt;
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                  ec);
  const fs::path wal = os::from_utf8(file + "-wal");
  if (fs::exists(wal, ec)) fs::copy_file(wal, os::from_utf8(file + ".damaged-wal"), ec);
  return os::utf8(copy.filename());
}

}  // namespace

void Connection::mark_damaged(const std::string& why) {
  if (damage_) return;
  // Nothing reaches the file from here on: no statement may write, and closing skips the
  // checkpoint that would move the log's pages into it.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
  std::string text = "the store is damaged (" + why + ")";
  if (const std::string path = file(); !path.empty()) {
    if (auto copy = keep_copy(path)) text += "; a copy was kept as " + *copy;
  }
  damage_ = std::move(text);
  if (damage_hook_) damage_hook_(*damage_);
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Statement::~Statement() {
  if (s_) {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
}

int Statement::index_of(int n) const {
  const std::string num = std::to_string(n);
  for (const char* prefix : {"$", "?"}) {
    if (int i = sqlite3_bind_parameter_index(s_, (prefix + num).c_str()); i > 0) return i;
  }
  return n;
}

Statement& Statement::check(int rc) {
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int n, std::string_view value) {
  return check(sqlite3_bind_text64(s_, index_of(n), value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
}

Statement& Statement::bind(int n, int64_t value) {
  return check(sqlite3_bind_int64(s_, index_of(n), value));
}

Statement& Statement::bind(int n, std::nullptr_t) {
  return check(sqlite3_bind_null(s_, index_of(n)));
}

Statement& Statement::bind(int n, const std::optional<std::string>& value) {
  return value ? bind(n, std::string_view(*value)) : bind(n, nullptr);
}

Statement& Statement::bind(int n, const std::optional<int64_t>& value) {
  return value ? bind(n, *value) : bind(n, nullptr);
}

Expected<bool> Statement::step() {
  if (bind_rc_ != SQLITE_OK) return fail(sqlite3_errstr(bind_rc_));
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string text = conn_->error_text();
  conn_->note(rc, text);
  return fail(text);
}

Status Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(r.error());
    if (!*r) return ok_status();
  }
}

Json Row::text(int col) {
  if (type(col) != SQLITE_TEXT) return bad();
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col)));
}

Json Row::opt_text(int col) { return type(col) == SQLITE_NULL ? Json(nullptr) : text(col); }

Json Row::integer(int col) {
  if (type(col) != SQLITE_INTEGER) return bad();
  return static_cast<int64_t>(sqlite3_column_int64(s_, col));
}

Json Row::opt_integer(int col) { return type(col) == SQLITE_NULL ? Json(nullptr) : integer(col); }

Json Row::boolean(int col) {
  if (type(col) != SQLITE_INTEGER) return bad();
  return sqlite3_column_int64(s_, col) != 0;
}

std::string quote_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace vorn::sql
