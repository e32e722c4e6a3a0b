#include <gtest/gtest.h>

#include "store/store.h"
#include "test_support.h"

namespace vorn::db {
namespace {

class KvAndFavorites : public testing::MemoryStore {
 protected:
  int64_t count(const std::string& table) {
    auto st = conn->prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(st.has_value() && *st->step());
    return sqlite3_column_int64(st->raw(), 0);
  }
};

TEST_F(KvAndFavorites, KeyValueUpsertKeepsOneRow) {
  EXPECT_FALSE(kv_get(*conn, "token"));
  ASSERT_TRUE(kv_set(*conn, "token", "a"));
  ASSERT_TRUE(kv_set(*conn, "token", ""));
  EXPECT_EQ(kv_get(*conn, "token"), "");  // emptied, not absent
  EXPECT_EQ(count("kv"), 1);
}

TEST_F(KvAndFavorites, CurrentUserIdOnlyFromAStringId) {
  struct Case {
    const char* user;
    const char* id;
  } cases[] = {{R"({"id":"u1"})", "u1"}, {R"({"id":1})", ""}, {"", ""}, {"[1]", ""}};
  EXPECT_EQ(current_user_id(*conn), "");
  for (const auto& c : cases) {
    ASSERT_TRUE(kv_set(*conn, "user", c.user));
    EXPECT_EQ(current_user_id(*conn), c.id) << c.user;
  }
}

TEST_F(KvAndFavorites, SavingTwiceReplacesAndMovesToTheTop) {
  add_favorite(*conn, {"message", 1, "c1", R"({"a":1})", "Ann"});
  add_favorite(*conn, {"message", 2, std::nullopt, "{}", "Bob"});
  add_favorite(*conn, {"message", 1, "c1", R"({"a":2})", "Ann"});
  Json favs = get_favorites(*conn);
  ASSERT_EQ(favs.size(), 2u);
  EXPECT_EQ(favs[0]["item_id"], 1);
  EXPECT_EQ(favs[0]["snapshot"], R"({"a":2})");
  EXPECT_EQ(favs[0]["id"], 3);  // a new row id: ids are never reused
  EXPECT_EQ(favs[1]["conv_id"], nullptr);
  EXPECT_GE(favs[0]["created_at"].get<std::string>(), favs[1]["created_at"].get<std::string>());
  const std::vector<std::string> keys = {"id",       "item_type",   "item_id",   "conv_id",
                                         "snapshot", "sender_name", "created_at"};
  std::vector<std::string> got;
  for (auto& [k, v] : favs[0].items()) got.push_back(k);
  EXPECT_EQ(got, keys);
}

TEST_F(KvAndFavorites, RemoveAndLookup) {
  add_favorite(*conn, {"message", 5, std::nullopt, "{}", "x"});
  EXPECT_TRUE(is_favorited(*conn, "message", 5));
  EXPECT_FALSE(is_favorited(*conn, "moment", 5));
  remove_favorite(*conn, "message", 6);  // not saved: nothing happens
  remove_favorite(*conn, "message", 5);
  EXPECT_FALSE(is_favorited(*conn, "message", 5));
}

TEST_F(KvAndFavorites, RowsThatCannotBeConvertedAreLeftOut) {
  add_favorite(*conn, {"message", 1, std::nullopt, "{}", "x"});
  ASSERT_TRUE(conn->exec(
      "INSERT INTO favorites (item_type, item_id, snapshot, created_at) VALUES ('message', 'abc', "
      "'{}', 'now')"));
  Json favs = get_favorites(*conn);
  ASSERT_EQ(favs.size(), 1u);
  EXPECT_EQ(favs[0]["item_id"], 1);
  EXPECT_EQ(favs[0]["sender_name"], "x");
}

}  // namespace
}  // namespace vorn::db
