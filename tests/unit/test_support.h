#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/os/paths.h"
#include "base/os/random.h"
#include "base/text.h"
#include "store/store.h"

namespace vorn::testing {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  // `prefix` may hold any script: the store must work under a profile named in Chinese.
  explicit TempDir(std::string_view prefix = "vorn-test-") {
    for (;;) {
      uint8_t bytes[8];
      EXPECT_TRUE(os::random_bytes(bytes, sizeof bytes));
      const std::string name = std::string(prefix) + hex_lower(bytes, sizeof bytes);
      path_ = fs::temp_directory_path() / os::from_utf8(name);
      std::error_code ec;
      if (fs::create_directory(path_, ec)) break;
      EXPECT_FALSE(ec) << ec.message();
      if (ec) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// Column names of `table` in their order.
inline std::vector<std::string> columns(sql::Connection& conn, const std::string& table) {
  std::vector<std::string> out;
  auto st = conn.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(st.has_value());
  st->bind(1, table);
  for (auto has = st->step(); has && *has; has = st->step()) {
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)));
  }
  return out;
}

// A fixture holding a fresh in-memory store with the full schema.
class MemoryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto mem = sql::Connection::open(":memory:");
    ASSERT_TRUE(mem.has_value());
    conn = std::move(*mem);
    ASSERT_TRUE(db::apply_schema(*conn));
  }
  std::unique_ptr<sql::Connection> conn;
};

inline std::unique_ptr<sql::Connection> must(Expected<std::unique_ptr<sql::Connection>> c) {
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
  return c ? std::move(*c) : nullptr;
}

}  // namespace vorn::testing
