#include "sqlite.h"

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
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : error_text();
    sqlite3_free(err);
    return fail(text);
  }
  return ok_status();
}

Expected<Statement> Connection::prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return fail(error_text());
    }
    it = cache_.emplace(sql, StmtHandle(raw)).first;
  }
  return Statement(it->second.get(), db_);
}

std::string Connection::error_text() const { return sqlite3_errmsg(db_); }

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
  return fail(sqlite3_errmsg(db_));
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
