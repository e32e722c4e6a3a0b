#pragma once

// The SQLite wrapper: connections with their prepared-statement cache, statements, rows, and
// the helpers that run one statement. Everything that speaks SQL goes through it.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::sql {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

class Statement;

// One SQLite connection with its cache of prepared statements. Statements are keyed by their
// SQL text, so each distinct text is prepared once per connection and reused.
class Connection {
 public:
  // Opens (creating when missing) for reading and writing; nothing is read from the file yet.
  static Expected<std::unique_ptr<Connection>> open(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a batch of statements separated by semicolons (not cached).
  Status exec(const std::string& sql);
  // Returns the cached statement for `sql`, reset and with no bindings.
  Expected<Statement> prepare(const std::string& sql);
  std::string error_text() const;
  int64_t changes() const;
  sqlite3* raw() const { return db_; }
  // The database file's full name; empty for an in-memory database.
  std::string file() const;

  // --- damage: SQLite's corrupt and not-a-database results ---------------------------------

  static bool is_damage(int rc);
  // From here on, damage reported by any statement marks the store damaged and `hook` hears of
  // it once. Armed only on a store that has opened: a wrong key also reads as not-a-database.
  void watch_for_damage(std::function<void(const std::string& text)> hook);
  // Stops every write to the file (the connection turns query-only and skips the checkpoint on
  // close), keeps a copy of the file beside it and tells the hook. Only the first call acts.
  void mark_damaged(const std::string& why);
  // The text of the damage once seen.
  const std::optional<std::string>& damage() const { return damage_; }

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  // Every failing result passes here with its message, taken before anything else runs.
  void note(int rc, const std::string& text);

  sqlite3* db_;
  std::unordered_map<std::string, StmtHandle> cache_;
  std::function<void(const std::string&)> damage_hook_;
  std::optional<std::string> damage_;
};

// Reads one result row. A value that does not have the wanted type marks the row as not
// convertible; callers leave such rows out of their results.
class Row {
 public:
  explicit Row(sqlite3_stmt* s) : s_(s) {}
  Json text(int col);         // string, NULL not allowed
  Json opt_text(int col);     // string or null
  Json integer(int col);      // integer, NULL not allowed
  Json opt_integer(int col);  // integer or null
  Json boolean(int col);      // integer column, non-zero is true
  bool ok() const { return ok_; }

 private:
  int type(int col) const { return sqlite3_column_type(s_, col); }
  Json bad() {
    ok_ = false;
    return nullptr;
  }
  sqlite3_stmt* s_;
  bool ok_ = true;
};

// A borrowed cached statement; it is reset when this object goes away so the cache can hand it
// out again.
class Statement {
 public:
  Statement(sqlite3_stmt* s, Connection* conn) : s_(s), conn_(conn) {}
  Statement(Statement&& o) noexcept : s_(std::exchange(o.s_, nullptr)), conn_(o.conn_) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are numbered from 1 whether the text writes them "$N" or "?N".
  Statement& bind(int n, std::string_view value);
  Statement& bind(int n, const std::string& value) { return bind(n, std::string_view(value)); }
  Statement& bind(int n, const char* value) { return bind(n, std::string_view(value)); }
  Statement& bind(int n, int64_t value);
  Statement& bind(int n, std::nullptr_t);
  Statement& bind(int n, const std::optional<std::string>& value);
  Statement& bind(int n, const std::optional<int64_t>& value);
  // Binds the arguments to parameters 1, 2, 3 ... in order; a bool goes in as 0 or 1.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int n = 0;
    (bind_arg(++n, args), ...);
    return *this;
  }

  // true: a row is ready; false: done.
  Expected<bool> step();
  // Runs to completion, ignoring any rows.
  Status run();
  Row row() const { return Row(s_); }
  sqlite3_stmt* raw() const { return s_; }

 private:
  template <class T>
  void bind_arg(int n, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      bind(n, int64_t{value});
    } else {
      bind(n, value);
    }
  }
  int index_of(int n) const;
  Statement& check(int rc);
  sqlite3_stmt* s_;
  Connection* conn_;
  int bind_rc_ = SQLITE_OK;
};

// The one transaction of the store: rolls back unless committed, so work that fails or is cut
// short leaves the file as it was. The plain form begins one (and fails inside a transaction
// already open on the connection); the named form is a savepoint, which also nests inside a
// caller's transaction.
class Transaction {
 public:
  explicit Transaction(Connection& conn) : conn_(conn) {}
  // `savepoint` is a fixed name of the code, never outside text.
  Transaction(Connection& conn, const char* savepoint) : conn_(conn), savepoint_(savepoint) {}
  ~Transaction() {
    if (!open_) return;
    if (savepoint_) {
      (void)conn_.exec(std::string("ROLLBACK TO ") + savepoint_ + "; RELEASE " + savepoint_);
    } else {
      (void)conn_.exec("ROLLBACK");
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Status begin() {
    auto st = savepoint_ ? conn_.exec(std::string("SAVEPOINT ") + savepoint_)
                         : conn_.exec("BEGIN IMMEDIATE");
    open_ = static_cast<bool>(st);
    return st;
  }
  Status commit() {
    auto st = savepoint_ ? conn_.exec(std::string("RELEASE ") + savepoint_) : conn_.exec("COMMIT");
    if (st) open_ = false;
    return st;
  }

 private:
  Connection& conn_;
  const char* savepoint_ = nullptr;
  bool open_ = false;
};

// --- statements run through the connection's cache, with `args` bound in order -----------------

// Runs a statement that returns no rows.
template <class... Args>
Status execute(Connection& conn, const std::string& sql, const Args&... args) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  return st->bind_all(args...).run();
}

// Hands every result row to `on_row`; a failing step ends the walk with its error, and the rows
// seen before it stay handed over.
template <class OnRow, class... Args>
Status for_each_row(Connection& conn, const std::string& sql, OnRow&& on_row, const Args&... args) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  for (;;) {
    auto has = st->step();
    if (!has) return fail(has.error());
    if (!*has) return ok_status();
    Row row = st->row();
    on_row(row);
  }
}

// The result rows as `convert` turns each into JSON; rows that cannot be converted are left out.
template <class Convert, class... Args>
Expected<Json> query_rows(Connection& conn, const std::string& sql, Convert&& convert,
                          const Args&... args) {
  Json out = Json::array();
  auto st = for_each_row(
      conn, sql,
      [&](Row& row) {
        Json item = convert(row);
        if (row.ok()) out.push_back(std::move(item));
      },
      args...);
  if (!st) return fail(st.error());
  return out;
}

// The first result row as `read` converts it; nothing when there is no row or it cannot be
// converted.
template <class Read, class... Args>
auto query_first(Connection& conn, const std::string& sql, Read&& read, const Args&... args)
    -> Expected<std::optional<std::invoke_result_t<Read&, Row&>>> {
  using Value = std::optional<std::invoke_result_t<Read&, Row&>>;
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  auto has = st->step();
  if (!has) return fail(has.error());
  if (!*has) return Value();
  Row row = st->row();
  auto value = read(row);
  if (!row.ok()) return Value();
  return Value(std::move(value));
}

// Quotes text as an SQL string literal ('' for every ').
std::string quote_literal(std::string_view text);

}  // namespace vorn::sql
