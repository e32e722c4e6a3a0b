#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util.h"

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

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, StmtHandle> cache_;
};

// Reads one result row. A value that does not have the wanted type marks the row as not
// convertible; callers leave such rows out of their results.
class Row {
 public:
  explicit Row(sqlite3_stmt* s) : s_(s) {}
  Json text(int col);           // string, NULL not allowed
  Json opt_text(int col);       // string or null
  Json integer(int col);        // integer, NULL not allowed
  Json opt_integer(int col);    // integer or null
  Json boolean(int col);        // integer column, non-zero is true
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
  Statement(sqlite3_stmt* s, sqlite3* db) : s_(s), db_(db) {}
  Statement(Statement&& o) noexcept : s_(std::exchange(o.s_, nullptr)), db_(o.db_) {}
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

  // true: a row is ready; false: done.
  Expected<bool> step();
  // Runs to completion, ignoring any rows.
  Status run();
  Row row() const { return Row(s_); }
  sqlite3_stmt* raw() const { return s_; }

 private:
  int index_of(int n) const;
  Statement& check(int rc);
  sqlite3_stmt* s_;
  sqlite3* db_;
  int bind_rc_ = SQLITE_OK;
};

// Quotes text as an SQL string literal ('' for every ').
std::string quote_literal(std::string_view text);

}  // namespace vorn::sql
