#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <vector>

#include "os_check.h"
#include "store/store.h"
#include "test_support.h"

namespace vorn::db {
namespace {

using testing::columns;
using testing::must;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// Writes a legacy single database with the given `user` record (and a token) under the key file.
void make_legacy(const TempDir& dir, const std::string& user_json) {
  auto legacy = must(open_encrypted_database(dir / "vorn.db", dir / "vorn.key"));
  ASSERT_TRUE(legacy->exec("CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT)"));
  ASSERT_TRUE(kv_set(*legacy, "token", "legacy-token"));
  ASSERT_TRUE(kv_set(*legacy, "user", user_json));
}

void expect_legacy_moved(const TempDir& dir) {
  EXPECT_FALSE(fs::exists(dir / "vorn.db"));
  EXPECT_TRUE(fs::exists(dir / "vorn-legacy-backup.db"));
}

TEST(StoreOpening, FirstStartOnAnEmptyFolder) {
  TempDir tmp;
  const fs::path dir = tmp / "nested" / "pub.vorn.client";
  auto store = open_at_startup(dir);
  ASSERT_FALSE(store.boot_error) << *store.boot_error;
  EXPECT_EQ(slurp(dir / "current-user"), "0");
  const std::string key = slurp(dir / "vorn.key");
  // Two v4 UUIDs: version nibble 4 and variant 8..b in each half.
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"
                                               "[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
      << key;
  if (testing::access_rules_are_kept()) {
    EXPECT_EQ(testing::owner_only_problem(dir / "vorn.key"), "");
    EXPECT_EQ(testing::owner_only_problem(dir), "");
  }
  // The file on disk is encrypted, not a plain SQLite file.
  EXPECT_NE(slurp(dir / "vorn-0.db").rfind("SQLite format 3", 0), 0u);
  for (const char* table : {"conversations", "messages", "kv", "friends", "friend_requests",
                            "favorites", "outbox", "conv_members"}) {
    EXPECT_FALSE(columns(*store.conn, table).empty()) << table;
  }
}

// A user profile named in Chinese: every file of the store is found again at the next start.
TEST(StoreOpening, AProfileNamedInAnyScriptKeepsItsStore) {
  TempDir tmp("vorn-张伟-");
  const fs::path dir = tmp / "AppData" / "pub.vorn.client";
  {
    auto store = open_at_startup(dir);
    ASSERT_FALSE(store.boot_error) << *store.boot_error;
    ASSERT_TRUE(kv_set(*store.conn, "token", "kept"));
  }
  auto again = open_at_startup(dir);
  ASSERT_FALSE(again.boot_error) << *again.boot_error;
  EXPECT_EQ(kv_get(*again.conn, "token"), "kept");
  EXPECT_TRUE(fs::exists(dir / "vorn-0.db"));
  if (testing::access_rules_are_kept()) {
    EXPECT_EQ(testing::owner_only_problem(dir / "vorn.key"), "");
  }
}

TEST(StoreOpening, AFolderThatRefusesItsModeStillKeepsTheStoreOnDisk) {
  TempDir tmp;
  const fs::path dir = tmp / "pub.vorn.client";
  const RestrictMode refuse = [](const fs::path&) {
    return std::string("Operation not permitted");
  };
  ::testing::internal::CaptureStderr();
  {
    auto store = open_at_startup(dir, refuse);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(store.boot_error) << *store.boot_error;
    EXPECT_NE(log.find("[vorn] app data folder keeps its mode: " + os::utf8(dir)),
              std::string::npos)
        << log;
    ASSERT_TRUE(kv_set(*store.conn, "token", "kept"));
  }
  auto again = open_at_startup(dir, refuse);
  ASSERT_FALSE(again.boot_error);
  EXPECT_EQ(kv_get(*again.conn, "token"), "kept");
}

TEST(StoreOpening, ResultingColumnLayout) {
  TempDir tmp;
  auto conn = must(open_user_database(tmp.path(), "7"));
  using V = std::vector<std::string>;
  EXPECT_EQ(columns(*conn, "conversations"),
            (V{"id", "type", "name", "unread", "last_message_text", "last_message_at", "updated_at",
               "avatar_url", "muted", "pinned", "member_count"}));
  EXPECT_EQ(
      columns(*conn, "messages"),
      (V{"id", "conversation_id", "sender_id", "type", "content", "created_at", "media_url",
         "reply_to_message_id", "recalled_at", "edited_at", "burn_after_reading", "burned_at"}));
  EXPECT_EQ(columns(*conn, "friends"),
            (V{"user_id", "username", "nickname", "avatar_url", "signature", "remark"}));
  EXPECT_EQ(columns(*conn, "conv_members"),
            (V{"conv_id", "user_id", "username", "nickname", "role", "avatar_url"}));
  conn.reset();
  // A second opening converges on the same layout and keeps what was written.
  auto again = must(open_user_database(tmp.path(), "7"));
  EXPECT_EQ(columns(*again, "messages").size(), 12u);
}

TEST(StoreOpening, OldSixColumnMessagesTableGainsTheNewColumns) {
  TempDir tmp;
  {
    auto old = must(open_encrypted_database(tmp / "vorn-5.db", tmp / "vorn.key"));
    ASSERT_TRUE(old->exec(
        "CREATE TABLE messages (id INTEGER PRIMARY KEY, conversation_id TEXT NOT NULL, sender_id "
        "TEXT NOT NULL, type TEXT NOT NULL DEFAULT 'text', content TEXT NOT NULL DEFAULT '', "
        "created_at TEXT);"
        "INSERT INTO messages VALUES (1, 'c', 'u', 'text', 'hi', '2024-01-01');"
        "CREATE TABLE friends (user_id TEXT PRIMARY KEY, username TEXT, nickname TEXT);"));
  }
  auto conn = must(open_user_database(tmp.path(), "5"));
  EXPECT_EQ(columns(*conn, "messages").size(), 12u);
  EXPECT_EQ(columns(*conn, "friends"),
            (std::vector<std::string>{"user_id", "username", "nickname", "avatar_url", "signature",
                                      "remark"}));
  auto st = conn->prepare("SELECT burn_after_reading, content FROM messages WHERE id = 1");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(sqlite3_column_int(st->raw(), 0), 0);
}

TEST(StoreOpening, KeyFileWithTrailingLineBreakStillOpens) {
  TempDir tmp;
  {
    auto store = open_at_startup(tmp.path());
    ASSERT_TRUE(kv_set(*store.conn, "token", "t1"));
  }
  spit(tmp / "vorn.key", slurp(tmp / "vorn.key") + "\r\n");
  auto store = open_at_startup(tmp.path());
  ASSERT_FALSE(store.boot_error) << *store.boot_error;
  EXPECT_EQ(kv_get(*store.conn, "token"), "t1");
}

// Each case damages a working folder; start-up must fall back to memory with the failure text
// and leave the user database as it was.
TEST(StoreOpening, UnopenableStoreFallsBackToMemory) {
  struct Case {
    const char* name;
    void (*damage)(const TempDir&);
    const char* expect_in_error;
  } cases[] = {
      {"lost key file", [](const TempDir& d) { fs::remove(d / "vorn.key"); }, "not a database"},
      {"key file not UTF-8", [](const TempDir& d) { spit(d / "vorn.key", "\xff\xfe\x01"); },
       "UTF-8"},
      {"empty key file", [](const TempDir& d) { spit(d / "vorn.key", " \n"); }, "empty"},
      {"replaced key", [](const TempDir& d) { spit(d / "vorn.key", std::string(64, 'a')); },
       "not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    { ASSERT_FALSE(open_at_startup(tmp.path()).boot_error); }
    const std::string before = slurp(tmp / "vorn-0.db");
    c.damage(tmp);
    auto store = open_at_startup(tmp.path());
    ASSERT_TRUE(store.boot_error);
    EXPECT_NE(store.boot_error->find(c.expect_in_error), std::string::npos) << *store.boot_error;
    // The fallback is a working store with the full schema.
    EXPECT_TRUE(kv_set(*store.conn, "k", "v"));
    EXPECT_EQ(kv_get(*store.conn, "k"), "v");
    EXPECT_EQ(slurp(tmp / "vorn-0.db"), before);
  }
}

TEST(StoreOpening, CorruptUserDatabaseFallsBack) {
  TempDir tmp;
  spit(tmp / "current-user", "3");
  spit(tmp / "vorn-3.db", std::string(4096, 'x'));
  auto store = open_at_startup(tmp.path());
  ASSERT_TRUE(store.boot_error);
  EXPECT_EQ(slurp(tmp / "vorn-3.db"), std::string(4096, 'x'));
}

TEST(StoreOpening, CurrentUserFileIsTrimmedAndBlankCountsAsAbsent) {
  TempDir tmp;
  spit(tmp / "current-user", " \n\t ");
  ASSERT_FALSE(open_at_startup(tmp.path()).boot_error);
  EXPECT_EQ(slurp(tmp / "current-user"), "0");
  EXPECT_TRUE(fs::exists(tmp / "vorn-0.db"));

  spit(tmp / "current-user", "  42\n");
  ASSERT_FALSE(open_at_startup(tmp.path()).boot_error);
  EXPECT_TRUE(fs::exists(tmp / "vorn-42.db"));
}

TEST(StoreOpening, CurrentUserThatIsNotAFileNameFallsBack) {
  TempDir tmp;
  spit(tmp / "current-user", "../escape");
  auto store = open_at_startup(tmp.path());
  ASSERT_TRUE(store.boot_error);
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "escape.db"));
  EXPECT_FALSE(fs::exists(tmp.path() / "vorn-.."));
}

TEST(LegacyMigration, StringIdMovesEverythingToThatUser) {
  TempDir tmp;
  make_legacy(tmp, R"({"id":"42","username":"old"})");
  fs::create_directory(tmp / "media");
  spit(tmp / "media" / "a.jpg", "img");

  auto store = open_at_startup(tmp.path());
  ASSERT_FALSE(store.boot_error) << *store.boot_error;
  EXPECT_EQ(slurp(tmp / "current-user"), "42");
  EXPECT_EQ(kv_get(*store.conn, "token"), "legacy-token");
  EXPECT_EQ(kv_get(*store.conn, "user"), R"({"id":"42","username":"old"})");
  expect_legacy_moved(tmp);
  EXPECT_EQ(slurp(tmp / "media-42" / "a.jpg"), "img");
  EXPECT_FALSE(fs::exists(tmp / "media"));
  store.conn.reset();
  // The next start opens the migrated user directly and leaves the backup alone.
  auto next = open_at_startup(tmp.path());
  EXPECT_EQ(kv_get(*next.conn, "token"), "legacy-token");
}

TEST(LegacyMigration, UnusableIdsGoToThePlaceholderUser) {
  for (const char* user : {R"({"id":42})", R"(not json)", R"({"name":"x"})", R"({"id":"../x"})"}) {
    SCOPED_TRACE(user);
    TempDir tmp;
    make_legacy(tmp, user);
    auto store = open_at_startup(tmp.path());
    ASSERT_FALSE(store.boot_error) << *store.boot_error;
    EXPECT_EQ(slurp(tmp / "current-user"), "0");
    EXPECT_EQ(kv_get(*store.conn, "token"), "legacy-token");
    expect_legacy_moved(tmp);
  }
}

TEST(LegacyMigration, UnencryptedLegacyFileYieldsPlaceholderAndIsStillMoved) {
  TempDir tmp;
  {
    auto plain = must(sql::Connection::open(os::utf8(tmp / "vorn.db")));
    ASSERT_TRUE(
        plain->exec("CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT);"
                    "INSERT INTO kv VALUES ('token', 'plain'), ('user', '{\"id\":\"9\"}');"));
  }
  // Left behind by a program that did not close the file; they travel with it.
  spit(tmp / "vorn.db-wal", "");
  spit(tmp / "vorn.db-shm", "");
  auto store = open_at_startup(tmp.path());
  ASSERT_FALSE(store.boot_error) << *store.boot_error;
  EXPECT_EQ(slurp(tmp / "current-user"), "0");
  EXPECT_FALSE(kv_get(*store.conn, "token"));
  expect_legacy_moved(tmp);
  EXPECT_TRUE(fs::exists(tmp / "vorn-legacy-backup.db-wal"));
  EXPECT_TRUE(fs::exists(tmp / "vorn-legacy-backup.db-shm"));
  EXPECT_FALSE(fs::exists(tmp / "vorn.db-wal"));
}

class UseUser : public ::testing::Test {
 protected:
  // A handle whose connection carries a marker, to tell whether it was replaced.
  void SetUp() override {
    auto mem = must(sql::Connection::open(":memory:"));
    ASSERT_TRUE(apply_schema(*mem));
    ASSERT_TRUE(kv_set(*mem, "marker", "old"));
    state = std::make_unique<DbState>(std::move(mem));
  }
  bool replaced() { return !kv_get(*state->lock(), "marker"); }

  TempDir tmp;
  std::unique_ptr<DbState> state;
};

TEST_F(UseUser, SameNonPlaceholderUserKeepsTheOpenDatabase) {
  spit(tmp / "current-user", "42");
  ASSERT_TRUE(use_user(*state, tmp.path(), "42"));
  EXPECT_FALSE(replaced());
  EXPECT_FALSE(fs::exists(tmp / "vorn-42.db"));
}

TEST_F(UseUser, PlaceholderUserIsReopenedAndOthersAreSwitchedTo) {
  spit(tmp / "current-user", "0");
  ASSERT_TRUE(use_user(*state, tmp.path(), "0"));
  EXPECT_TRUE(replaced());
  ASSERT_TRUE(use_user(*state, tmp.path(), "u-1"));
  EXPECT_EQ(slurp(tmp / "current-user"), "u-1");
  EXPECT_TRUE(fs::exists(tmp / "vorn-u-1.db"));
}

TEST_F(UseUser, RefusedIdsAndFailedOpeningsChangeNothing) {
  spit(tmp / "current-user", "1");
  spit(tmp / "vorn-bad.db", std::string(2048, 'z'));
  for (std::string uid : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                          std::string("a\\b"), std::string("a\0b", 3), std::string("bad")}) {
    EXPECT_FALSE(use_user(*state, tmp.path(), uid)) << uid;
  }
  EXPECT_FALSE(replaced());
  EXPECT_EQ(slurp(tmp / "current-user"), "1");
  EXPECT_FALSE(fs::exists(tmp / "vorn-.db"));
  EXPECT_FALSE(fs::exists(tmp / "vorn-a"));
}

// --- damage ------------------------------------------------------------------------------

// A store of user 1 whose middle pages have been overwritten after a clean close; the damaged
// bytes on disk are returned.
std::string make_damaged_store(const TempDir& tmp) {
  {
    auto conn = must(open_user_database(tmp.path(), "1"));
    for (int i = 0; i < 2000; ++i)
      EXPECT_TRUE(kv_set(*conn, "k" + std::to_string(i), std::string(200, 'x')));
  }  // the last connection's close moves every page into the file
  const fs::path file = tmp / "vorn-1.db";
  std::string bytes = slurp(file);
  EXPECT_GT(bytes.size(), 100000u);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 8192, 'Z');
  spit(file, bytes);
  spit(tmp / "current-user", "1");
  return bytes;
}

struct DamageLog {
  std::mutex mu;
  std::vector<std::string> texts;
  void listen(DbState& state) {
    state.on_damage([this](const std::string& t) {
      std::lock_guard lock(mu);
      texts.push_back(t);
    });
  }
};

TEST(StoreDamage, TheBackgroundCheckFindsItAndNothingIsWrittenAfter) {
  TempDir tmp;
  const std::string damaged = make_damaged_store(tmp);
  {
    auto store = open_at_startup(tmp.path());
    ASSERT_FALSE(store.boot_error) << *store.boot_error;  // the first pages are sound
    DbState state(std::move(store.conn));
    DamageLog log;
    log.listen(state);
    state.check_in_background();
    state.finish_check();
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_NE(log.texts[0].find("the store is damaged"), std::string::npos) << log.texts[0];
    EXPECT_NE(log.texts[0].find("vorn-1.db.damaged"), std::string::npos) << log.texts[0];
    EXPECT_EQ(state.lock()->damage(), log.texts[0]);
    EXPECT_EQ(slurp(tmp / "vorn-1.db.damaged"), damaged);

    EXPECT_FALSE(kv_set(*state.lock(), "token", "t"));
    EXPECT_FALSE(kv_set(*state.lock(), "k1", "changed"));
    state.check_in_background();  // a second finding tells no one again
    state.finish_check();
    EXPECT_EQ(log.texts.size(), 1u);
  }
  EXPECT_EQ(slurp(tmp / "vorn-1.db"), damaged);
}

// The check waits out the start-up delay before it opens its connection; closing the store
// meanwhile ends the wait at once instead of holding the closing thread for the delay.
TEST(StoreDamage, ADelayedCheckStillFindsItAndClosingEndsTheWait) {
  TempDir tmp;
  make_damaged_store(tmp);
  {
    DbState state(must(open_user_database(tmp.path(), "1")));
    DamageLog log;
    log.listen(state);
    state.delay_checks(std::chrono::milliseconds(50));
    state.check_in_background();
    state.finish_check();
    EXPECT_EQ(log.texts.size(), 1u);
  }
  fs::remove(tmp / "vorn-1.db.damaged");
  DamageLog log;
  {
    DbState state(must(open_user_database(tmp.path(), "1")));
    log.listen(state);
    state.delay_checks(std::chrono::hours(1));
    state.check_in_background();
  }  // a wait that ignored the close would hold this test for the hour
  EXPECT_TRUE(log.texts.empty());
  EXPECT_FALSE(fs::exists(tmp / "vorn-1.db.damaged"));
}

TEST(StoreDamage, AnOrdinaryReadThatMeetsItStopsWrites) {
  TempDir tmp;
  const std::string damaged = make_damaged_store(tmp);
  {
    DbState state(must(open_user_database(tmp.path(), "1")));
    DamageLog log;
    log.listen(state);
    int unreadable = 0;
    for (int i = 0; i < 2000; ++i) unreadable += !kv_get(*state.lock(), "k" + std::to_string(i));
    EXPECT_GT(unreadable, 0);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_NE(log.texts[0].find("malformed"), std::string::npos) << log.texts[0];
    auto refused = kv_set(*state.lock(), "new", "v");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("readonly"), std::string::npos) << refused.error();
  }
  EXPECT_EQ(slurp(tmp / "vorn-1.db"), damaged);
  EXPECT_EQ(slurp(tmp / "vorn-1.db.damaged"), damaged);
}

TEST(StoreDamage, AnEmptyFileIsANewStoreAndAWrongKeyIsNoDamage) {
  TempDir tmp;
  spit(tmp / "current-user", "0");
  spit(tmp / "vorn-0.db", "");
  auto store = open_at_startup(tmp.path());
  ASSERT_FALSE(store.boot_error) << *store.boot_error;
  DbState state(std::move(store.conn));
  DamageLog log;
  log.listen(state);
  state.check_in_background();
  state.finish_check();
  EXPECT_TRUE(log.texts.empty());
  EXPECT_TRUE(kv_set(*state.lock(), "token", "t"));
  EXPECT_FALSE(columns(*state.lock(), "messages").empty());

  // Another key makes every store read as not a database; that refuses the opening and leaves
  // the file alone, with no copy.
  spit(tmp / "vorn.key", std::string(64, 'a'));
  EXPECT_FALSE(use_user(state, tmp.path(), "0"));
  EXPECT_TRUE(log.texts.empty());
  EXPECT_FALSE(fs::exists(tmp / "vorn-0.db.damaged"));
}

}  // namespace
}  // namespace vorn::db
