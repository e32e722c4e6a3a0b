#include <gtest/gtest.h>

#include "store/store.h"
#include "test_support.h"

namespace vorn::db {
namespace {

class Store : public testing::MemoryStore {
 protected:
  MessageRecord msg(int64_t id, const std::string& conv = "c1", const std::string& content = "hi",
                    const std::string& type = "text") {
    MessageRecord m;
    m.id = id, m.conversation_id = conv, m.sender_id = "u1", m.type = type, m.content = content;
    m.created_at = "2025-01-01 10:00:00";
    return m;
  }
  void store(const MessageRecord& m) { ASSERT_TRUE(store_message(*conn, m)); }
  Json one(int64_t id) {
    auto all = local_messages(*conn, "c1", -1);
    EXPECT_TRUE(all.has_value());
    for (auto& m : *all) {
      if (m["id"] == id) return m;
    }
    return nullptr;
  }
  OutboxInput pending(const std::string& conv, const std::string& text) {
    return OutboxInput{
        conv, text, "text", std::nullopt, std::nullopt, "2025-01-02T00:00:00+00:00", std::nullopt};
  }
};

TEST_F(Store, StoringTwiceAppliesBurnEditAndRecallMarks) {
  auto m = msg(1, "c1", "secret", "image");
  m.media_url = "/files/a.jpg";
  store(m);
  m.burned_at = "2025-01-01 11:00:00";
  store(m);
  Json row = one(1);
  EXPECT_EQ(row["content"], "[已焚毁]");
  EXPECT_EQ(row["mediaUrl"], nullptr);
  EXPECT_EQ(row["burnedAt"], "2025-01-01 11:00:00");

  // A later copy with an edit must not bring the burnt text back.
  m.edited_at = "2025-01-01 12:00:00";
  m.content = "secret v2";
  store(m);
  EXPECT_EQ(one(1)["content"], "[已焚毁]");

  auto e = msg(2, "c1", "first");
  store(e);
  e.content = "second";
  e.edited_at = "2025-01-01 10:05:00";
  store(e);
  EXPECT_EQ(one(2)["content"], "second");
  EXPECT_EQ(one(2)["editedAt"], "2025-01-01 10:05:00");

  auto both = msg(3);
  both.burned_at = "b-time";
  both.recalled_at = "r-time";
  store(both);
  EXPECT_EQ(one(3)["burnedAt"], "b-time");
  EXPECT_EQ(one(3)["recalledAt"], "r-time");
  both.recalled_at = "later";
  store(both);
  EXPECT_EQ(one(3)["recalledAt"], "r-time");
}

TEST_F(Store, LocalMessagesWindowThenPendingRows) {
  for (int64_t id = 1; id <= 150; ++id) store(msg(id));
  store(msg(151, "other"));
  ASSERT_TRUE(kv_set(*conn, "user", R"({"id":"me"})"));
  auto first = outbox_add(*conn, pending("c1", "queued 1"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(outbox_add(*conn, pending("other", "elsewhere")));
  ASSERT_TRUE(outbox_add(*conn, pending("c1", "queued 2")));

  auto got = local_messages(*conn, "c1", 100);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 102u);
  EXPECT_EQ((*got)[0]["id"], 51);
  EXPECT_EQ((*got)[99]["id"], 150);
  const Json& p = (*got)[100];
  EXPECT_EQ(p["id"], -*first);
  EXPECT_EQ(p["sender_id"], "me");
  EXPECT_EQ(p["content"], "queued 1");
  EXPECT_EQ(p["burnAfterReading"], false);
  EXPECT_EQ((*got)[101]["content"], "queued 2");
  std::vector<std::string> keys;
  for (auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "conversation_id", "sender_id", "type", "content",
                                            "created_at", "mediaUrl", "replyTo", "recalledAt",
                                            "editedAt", "burnAfterReading", "burnedAt"}));

  EXPECT_EQ(local_messages(*conn, "c1", 0)->size(), 2u);     // pending only
  EXPECT_EQ(local_messages(*conn, "c1", -1)->size(), 152u);  // negative: everything
  ASSERT_TRUE(kv_set(*conn, "user", ""));
  EXPECT_EQ((*local_messages(*conn, "c1", 0))[0]["sender_id"], "");
}

TEST_F(Store, RowsThatCannotBeConvertedAreLeftOut) {
  store(msg(1));
  auto bad = msg(2);
  store(bad);
  ASSERT_TRUE(conn->exec("UPDATE messages SET created_at = NULL WHERE id = 2"));
  auto got = local_messages(*conn, "c1", 100);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0]["id"], 1);
}

TEST_F(Store, SearchInAConversationByKind) {
  int64_t id = 0;
  for (auto [content, type] :
       std::vector<std::pair<const char*, const char*>>{{"50% off", "text"},
                                                        {"500 people", "text"},
                                                        {"see https://x.y", "text"},
                                                        {"a!b", "text"},
                                                        {"/files/p.jpg", "image"},
                                                        {"http-ish file", "file"}}) {
    store(msg(++id, "c1", content, type));
  }
  auto recalled = msg(++id, "c1", "50% recalled");
  recalled.recalled_at = "t";
  store(recalled);

  auto contents = [&](const std::string& q, const std::string& kind) {
    std::vector<std::string> out;
    auto hits = search_conv_messages(*conn, "c1", q, kind);
    EXPECT_TRUE(hits.has_value());
    for (auto& h : *hits) out.push_back(h["content"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(contents("50%", "text"), V{"50% off"});
  EXPECT_EQ(contents("a!b", "all"), V{"a!b"});
  EXPECT_EQ(contents("ignored", "link"), V{"see https://x.y"});
  EXPECT_EQ(contents("", "image"), V{"/files/p.jpg"});
  EXPECT_EQ(contents("  ", "all"), V{});
  EXPECT_EQ(contents("", "text"), V{});
  EXPECT_EQ(contents(" ", "whatever").size(), 6u);  // blank with another kind: everything
  EXPECT_EQ(escape_like("a!%_b"), "a!!!%!_b");
}

TEST_F(Store, GlobalSearchUsesWildcardsAndSkipsRecalled) {
  store(msg(1, "c1", "abc"));
  store(msg(2, "c2", "a_c"));
  auto recalled = msg(3, "c1", "abc too");
  recalled.recalled_at = "t";
  store(recalled);
  ConversationRecord c;
  c.id = "c1", c.name = "Team";
  ASSERT_TRUE(upsert_conversation(*conn, c));
  auto hits = search_messages(*conn, "a_c");
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0]["id"], 2);
  EXPECT_EQ((*hits)[0]["conv_name"], nullptr);
  EXPECT_EQ((*hits)[1]["conv_name"], "Team");
}

TEST_F(Store, ClearingHistoryKeepsTheCursorAtTheHighestDeletedId) {
  for (int64_t id : {5, 500, 42}) store(msg(id));
  ASSERT_TRUE(outbox_add(*conn, pending("c1", "still pending")));
  ConversationRecord c;
  c.id = "c1", c.last_message_text = "x", c.last_message_at = "2025-01-01 10:00:00";
  ASSERT_TRUE(upsert_conversation(*conn, c));

  EXPECT_EQ(clear_conv_history(*conn, "c1"), 3);
  EXPECT_EQ(kv_get(*conn, "cursor:c1"), "500");
  EXPECT_EQ(clear_conv_history(*conn, "c1"), 0);
  EXPECT_EQ(kv_get(*conn, "cursor:c1"), "500");
  auto convs = local_conversations(*conn);
  EXPECT_EQ((*convs)[0]["last_message_text"], nullptr);
  EXPECT_EQ(local_messages(*conn, "c1", 100)->size(), 1u);  // the pending message survives
}

// A clear larger than one slice goes a slice at a time with the same result, and the upkeep
// worker then takes the deletions into the search indexes.
TEST_F(Store, ALargeClearOnTheHandleGoesBySlicesAndTheUpkeepCatchesUp) {
  std::vector<MessageRecord> page;
  for (int64_t id = 1; id <= 4'500; ++id)
    page.push_back(msg(id, id % 9 == 0 ? "c2" : "c1", "word"));
  ASSERT_TRUE(store_messages(*conn, page));
  ASSERT_TRUE(outbox_add(*conn, pending("c1", "still pending")));
  ConversationRecord c;
  c.id = "c1", c.last_message_text = "x", c.last_message_at = "2025-01-01 10:00:00";
  ASSERT_TRUE(upsert_conversation(*conn, c));
  DbState state(std::move(conn));

  EXPECT_EQ(clear_conv_history(state, "c1"), 4'000);
  auto queued = [&] {
    auto n = sql::query_first(*state.lock(), "SELECT count(*) FROM messages_search_queue",
                              [](Row& r) { return r.integer(0); });
    return n && *n ? (*n)->get<int64_t>() : -1;
  };
  // Bounded, so a worker that never runs shows as a failure rather than a hang.
  for (int i = 0; i < 600 && queued() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(queued(), 0);
  auto locked = state.lock();
  EXPECT_EQ(kv_get(*locked, "cursor:c1"), "4499");
  EXPECT_EQ((*local_conversations(*locked))[0]["last_message_text"], nullptr);
  const Json left = *local_messages(*locked, "c1", -1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LT(left[0]["id"], 0);
  EXPECT_EQ(local_messages(*locked, "c2", -1)->size(), 500u);
  EXPECT_EQ(search_conv_messages(*locked, "c1", "word", "all", SearchPath::Index)->size(), 0u);
  EXPECT_EQ(search_messages(*locked, "word", SearchPath::Index)->at(0)["conv_id"], "c2");
}

TEST_F(Store, ConversationsPinnedFirstThenNewest) {
  auto conv = [&](const char* id, const char* at, bool pinned) {
    ConversationRecord c;
    c.id = id, c.last_message_at = at, c.pinned = pinned;
    ASSERT_TRUE(upsert_conversation(*conn, c));
  };
  conv("old-pinned", "2020-01-01 00:00:00", true);
  conv("new", "2025-06-01 00:00:00", false);
  conv("newer-pinned", "2024-01-01 00:00:00", true);
  conv("unreadable-time", "yesterday-ish", false);
  conv("mid", "2025-01-01T00:00:00Z", false);
  conv("mid", "2025-01-01T00:00:00Z", false);  // twice: one row
  auto got = local_conversations(*conn);
  ASSERT_TRUE(got);
  std::vector<std::string> ids;
  for (auto& c : *got) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"newer-pinned", "old-pinned", "new", "mid",
                                           "unreadable-time"}));
  EXPECT_EQ((*got)[0]["pinned"], true);
  EXPECT_EQ((*got)[0]["memberCount"], 0);
}

TEST_F(Store, ReplaceListsAndFlags) {
  replace_friends(*conn, {{"u2", "bob", std::nullopt, std::nullopt, std::nullopt, "mate"},
                          {"u1", "amy", "A", std::nullopt, std::nullopt, std::nullopt},
                          {"u2", "bob2", std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
  auto friends = local_friends(*conn);
  ASSERT_EQ(friends->size(), 2u);
  EXPECT_EQ((*friends)[0]["username"], "amy");
  EXPECT_EQ((*friends)[1]["username"], "bob2");
  replace_friends(*conn, {});
  EXPECT_TRUE(local_friends(*conn)->empty());

  replace_friend_requests(*conn, {{1, "u3", "cat", std::nullopt, "hi", "t1"},
                                  {2, "u4", "dan", std::nullopt, std::nullopt, "t2"}});
  EXPECT_EQ((*local_friend_requests(*conn))[0]["id"], 2);
  replace_friend_requests(*conn, {});
  EXPECT_TRUE(local_friend_requests(*conn)->empty());

  replace_conv_members(*conn, "g1", {{"u1", "amy", std::nullopt, std::nullopt}});
  replace_conv_members(*conn, "g2", {{"u2", "bob", std::nullopt, std::nullopt}});
  replace_conv_members(*conn, "g1", {});
  EXPECT_TRUE(local_conv_members(*conn, "g1")->empty());
  EXPECT_EQ(local_conv_members(*conn, "g2")->size(), 1u);

  ConversationRecord c;
  c.id = "g1";
  ASSERT_TRUE(upsert_conversation(*conn, c));
  ASSERT_TRUE(set_conversation_flag(*conn, ConversationFlag::Muted, true, "g1"));
  auto convs = local_conversations(*conn);
  EXPECT_EQ((*convs)[0]["muted"], true);
  EXPECT_EQ((*convs)[0]["pinned"], false);
}

TEST_F(Store, OutboxIdsAreNeverReused) {
  auto a = outbox_add(*conn, pending("c1", "a"));
  auto b = outbox_add(*conn, pending("c1", "b"));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(outbox_delete(*conn, *b));
  auto c = outbox_add(*conn, pending("c1", "c"));
  EXPECT_GT(*c, *b);
  ASSERT_TRUE(outbox_bump_attempts(*conn, *a));
  auto rows = outbox_list_all(*conn);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].attempts, 1);
  EXPECT_EQ(*max_message_id(*conn, "none"), 0);
}

TEST_F(Store, CachedMediaUrlsAndLocalUpdates) {
  auto m = msg(1, "c1", "p", "image");
  m.media_url = "/files/a.jpg";
  store(m);
  auto dup = msg(2, "c2", "p", "image");
  dup.media_url = "/files/a.jpg";
  store(dup);
  auto zero = msg(0, "c3", "p", "image");
  zero.media_url = "/files/zero.jpg";
  store(zero);
  EXPECT_EQ(*cached_media_urls(*conn), std::vector<std::string>{"/files/a.jpg"});

  ASSERT_TRUE(local_edit(*conn, "changed", 1));
  EXPECT_EQ(one(1)["content"], "changed");
  EXPECT_TRUE(one(1)["editedAt"].is_string());
  ASSERT_TRUE(local_burn(*conn, 1));
  EXPECT_EQ(one(1)["content"], "[burned]");
  EXPECT_EQ(one(1)["mediaUrl"], nullptr);
}

}  // namespace
}  // namespace vorn::db
