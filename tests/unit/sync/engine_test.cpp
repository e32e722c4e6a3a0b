// sync_all against a fake service: what it asks for, what it stores, when it notifies.

#include "sync/engine.h"

#include <variant>

#include "realtime/frames.h"
#include "sync/operations.h"
#include "sync/readers.h"
#include "sync_fake_service.h"

namespace vorn::sync_testing {
namespace {

Json msg(int64_t id, const std::string& sender, const std::string& content) {
  return {{"id", id}, {"sender_id", sender}, {"content", content}, {"created_at", "t"}};
}

// A first run over conversations "1" and "2": the list, each one's members and messages, and
// the two friend lists.
const std::vector<std::string> kListsAndTwoConversations{"GET /api/conversations",
                                                         "GET /api/conversations/1/members",
                                                         "GET /api/conversations/1/messages",
                                                         "GET /api/conversations/2/members",
                                                         "GET /api/conversations/2/messages",
                                                         "GET /api/friends",
                                                         "GET /api/friends/requests"};

class SyncTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    sign_in("tok", "me");
    service_.fallback(200, "{}");
  }

  void conversations(const Json& list) {
    service_.on_json("GET", "/api/conversations", 200, {{"conversations", list}});
  }
  void messages(const std::string& target, const Json& list) {
    service_.on_json("GET", target, 200, {{"messages", list}});
  }
  // A braced list of one message must stay a list, not become that message.
  void messages(const std::string& target, std::initializer_list<Json> list) {
    messages(target, Json(std::vector<Json>(list)));
  }
  // The list read comes first; what follows goes out a handful at a time, in no fixed order.
  std::vector<std::string> targets_after_list() {
    auto seen = service_.targets();
    EXPECT_FALSE(seen.empty());
    if (seen.empty()) return seen;
    EXPECT_EQ(seen.front(), "GET /api/conversations");
    std::sort(seen.begin() + 1, seen.end());
    return seen;
  }
  std::vector<std::string> message_reads() {
    std::vector<std::string> out;
    for (const auto& t : service_.targets()) {
      if (t.find("/messages") != std::string::npos) out.push_back(t);
    }
    return out;
  }
  std::vector<int64_t> stored_ids(const std::string& conv) {
    std::vector<int64_t> ids;
    for (const auto& m : local("local_messages", {{"convId", conv}})) ids.push_back(m["id"]);
    return ids;
  }
};

TEST_F(SyncTest, FirstRunFetchesEverythingWithoutNotifying) {
  conversations(Json::parse(R"([
      {"id": "1", "type": "single", "name": "Bob", "unread": 2, "last_message": {"content": "hey"},
       "last_message_at": "2025-01-02", "pinned": true, "member_count": 2, "avatar_url": "/a.png"},
      {"id": "2", "type": "group", "name": "Hikers"}])"));
  messages("/api/conversations/1/messages", {msg(10, "bob", "hi"), msg(11, "bob", "hey")});
  messages("/api/conversations/2/messages", {msg(12, "carol", "yo")});
  service_.on_json("GET", "/api/conversations/2/members", 200,
                   Json::parse(R"({"members": [{"id": "me", "username": "me"},
                                               {"id": "c", "username": "carol", "nickname": "C"}]})"));
  ASSERT_TRUE(call("sync_all").ok);

  EXPECT_EQ(targets_after_list(), kListsAndTwoConversations);
  EXPECT_TRUE(platform_->notifications().empty());
  EXPECT_EQ(platform_->count("db-updated"), 1u);
  EXPECT_EQ(stored_ids("1"), (std::vector<int64_t>{10, 11}));
  EXPECT_EQ(local("local_conv_members", {{"convId", "2"}}).size(), 2u);
  Json convs = local("local_conversations");
  ASSERT_EQ(convs.size(), 2u);
  EXPECT_EQ(convs[0], Json::parse(R"({"id":"1","type":"single","name":"Bob","unread":2,
      "last_message_text":"hey","last_message_at":"2025-01-02","muted":false,"pinned":true,
      "memberCount":2,"avatar_url":"/a.png"})"));
}

TEST_F(SyncTest, IncrementalFetchNotifiesOncePerConversationForOthersOnly) {
  conversations(
      Json::parse(R"([{"id": "1", "name": "Bob"}, {"id": "2"}, {"id": "3", "name": 7}])"));
  for (const char* c : {"1", "2", "3"}) {
    messages(std::string("/api/conversations/") + c + "/messages", {msg(std::stoi(c), "x", "old")});
  }
  ASSERT_TRUE(call("sync_all").ok);
  service_.forget();

  // Every entry shows news.
  conversations(Json::parse(R"([{"id": "1", "name": "Bob", "last_message_at": "t2"},
      {"id": "2", "last_message_at": "t2"}, {"id": "3", "name": 7, "last_message_at": "t2"}])"));
  const std::string long_text = std::string(58, 'a') + "日本語";  // 61 characters
  messages("/api/conversations/1/messages?after_id=1",
           {msg(20, "bob", "first"), msg(21, "me", "mine"), msg(22, "bob", long_text)});
  messages("/api/conversations/2/messages?after_id=2", {msg(23, "me", "only mine")});
  messages("/api/conversations/3/messages?after_id=3", {msg(24, "x", "")});
  ASSERT_TRUE(call("sync_all").ok);

  EXPECT_EQ(platform_->notifications(),
            (std::vector<std::pair<std::string, std::string>>{
                {"vorn · Bob", std::string(58, 'a') + "日本"}, {"vorn · 新消息", ""}}));
  EXPECT_EQ(platform_->count("db-updated"), 2u);
  EXPECT_EQ(stored_ids("1"), (std::vector<int64_t>{1, 20, 21, 22}));
}

TEST_F(SyncTest, ClearedHistoryIsNotFetchedAgain) {
  // Each run's entry shows news, so each run reads the messages.
  int run = 0;
  auto news = [&] {
    conversations({{{"id", "1"}, {"last_message_at", "t" + std::to_string(++run)}}});
    service_.forget();
  };
  news();
  messages("/api/conversations/1/messages", {msg(5, "x", "a"), msg(6, "x", "b")});
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(local("clear_conv_history", {{"convId", "1"}}), 2);
  news();
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(message_reads(),
            std::vector<std::string>{"GET /api/conversations/1/messages?after_id=6"});
  EXPECT_EQ(stored_ids("1"), std::vector<int64_t>{});

  // The larger of cursor and what was fetched wins; an unparsable cursor counts as 0.
  ASSERT_TRUE(call("kv_set", {{"key", "cursor:1"}, {"value", "40x"}}).ok);
  news();
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(message_reads(),
            std::vector<std::string>{"GET /api/conversations/1/messages?after_id=6"});
  ASSERT_TRUE(call("kv_set", {{"key", "cursor:1"}, {"value", "40"}}).ok);
  news();
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(message_reads(),
            std::vector<std::string>{"GET /api/conversations/1/messages?after_id=40"});
}

TEST_F(SyncTest, ListsMissingOrNotArraysAreEmpty) {
  ASSERT_TRUE(call("sync_all").ok);  // every answer "{}"
  EXPECT_EQ(local("local_conversations"), Json::array());

  service_.on_json("GET", "/api/friends", 200,
                   Json::parse(R"({"friends": [{"id": "f1", "username": "f", "remark": 3}]})"));
  service_.on_json("GET", "/api/friends/requests", 200,
                   Json::parse(R"({"requests": [{"id": 3, "from": {"id": "u", "username": "u"},
                                   "created_at": "t"}]})"));
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(local("local_friends"), Json::parse(R"([{"user_id":"f1","username":"f",
      "nickname":null,"avatar_url":null,"signature":null,"remark":null}])"));
  EXPECT_EQ(local("local_friend_requests").size(), 1u);

  // A failing read keeps the old list; a successful answer without the list empties it.
  service_.on("GET", "/api/friends", 500, "{}");
  service_.on("GET", "/api/friends/requests", 200, R"({"requests": {"0": 1}})");
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(local("local_friends").size(), 1u);
  EXPECT_EQ(local("local_friend_requests"), Json::array());
  service_.on("GET", "/api/friends", 200, "{}");
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(local("local_friends"), Json::array());
}

TEST_F(SyncTest, OddIdsAndFailedReadsAreSkipped) {
  conversations(Json::parse(R"([{"id": 42, "type": "group"}, {"id": "1", "type": "group"},
                                {"id": "2", "type": "single"}])"));
  service_.on("GET", "/api/conversations/1/members", 500, "{}");
  service_.on("GET", "/api/conversations/1/messages", 503, "{}");
  messages("/api/conversations/2/messages",
           Json::parse(R"([{"id": 1.5, "content": "frac"}, {"id": "7", "content": "str"},
                          {"id": 8, "reply_to_message_id": 2.5}, {"id": 9, "reply_to_message_id": -3}])"));
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(targets_after_list(), kListsAndTwoConversations);
  EXPECT_EQ(platform_->count("db-updated"), 1u);
  // The number id is stored as an empty one; of the two id-0 messages only the first stays.
  std::vector<std::string> ids;
  for (const auto& c : local("local_conversations")) ids.push_back(c["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"", "1", "2"}));
  Json stored = local("local_messages", {{"convId", "2"}});
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["id"], 0);
  EXPECT_EQ(stored[0]["content"], "frac");
  EXPECT_EQ(stored[1]["replyTo"], nullptr);
  EXPECT_EQ(stored[2]["replyTo"], -3);
}

TEST_F(SyncTest, ConversationListFailureStopsTheRunAfterTheOutbox) {
  service_.on("POST", "/api/conversations/1/messages", 503, "{}");
  ASSERT_LT(local("send_message", {{"convId", "1"}, {"content", "queued"}})["id"], 0);
  service_.on("POST", "/api/conversations/1/messages", 201, "{}");
  service_.on("GET", "/api/conversations", 500, R"({"error": "down"})");
  platform_->forget();
  service_.forget();
  EXPECT_EQ(call("sync_all").value, "GET /api/conversations -> 500 Internal Server Error");
  EXPECT_EQ(service_.targets(), (std::vector<std::string>{"POST /api/conversations/1/messages",
                                                          "GET /api/conversations"}));
  EXPECT_EQ(platform_->count("db-updated"), 0u);
  EXPECT_EQ(stored_ids("1"), std::vector<int64_t>{});  // the resent row left the outbox
}

// An answer nested past the JSON limit fails the run like any unreadable answer; the host
// keeps going and the next sound answer syncs.
TEST_F(SyncTest, AnAnswerNestedTooDeeplyFailsTheRunOnly) {
  const std::string bomb = R"({"conversations":[{"id":"1","name":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}]}";
  service_.on("GET", "/api/conversations", 200, bomb);
  Outcome o = call("sync_all");
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.value, kTooDeep);
  EXPECT_EQ(platform_->count("db-updated"), 0u);
  conversations(Json::parse(R"([{"id": "1", "name": "Bob"}])"));
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(local("local_conversations")[0]["name"], "Bob");
}

TEST_F(SyncTest, MediaOfFetchedMessagesIsPrefetchedOnceAndNotAfterAClear) {
  conversations(Json::parse(R"([{"id": "1"}, {"id": "2"}])"));
  messages("/api/conversations/1/messages",
           Json::parse(R"([{"id": 1, "media_url": "/files/a.png"}, {"id": 2, "media_url": ""}])"));
  service_.on("GET", "/files/a.png", 200, "PNG");
  ASSERT_TRUE(call("sync_all").ok);
  ASSERT_TRUE(platform_->wait_for("db-updated", 2));
  const fs::path file = dir_ / "media-0" / "a.png";
  EXPECT_EQ(slurp(file), "PNG");

  // A cleared cache stays cleared: runs fetch only new messages' media, and a file comes back
  // when the page shows it and asks for it.
  ASSERT_EQ(local("clear_media_cache"), nullptr);
  service_.forget();
  ASSERT_TRUE(call("sync_all").ok);
  ASSERT_TRUE(call("sync_all").ok);
  auto fetched = [&](const char* target) {
    auto targets = service_.targets();
    return std::count(targets.begin(), targets.end(), target);
  };
  // A download asked for after the runs: whatever they queued started before it ended.
  service_.on("GET", "/files/b.png", 200, "B");
  size_t updates = platform_->count("db-updated");
  ASSERT_EQ(local("download_media", {{"url", "/files/b.png"}}), nullptr);
  ASSERT_TRUE(platform_->wait_for("db-updated", updates + 1));
  EXPECT_EQ(fetched("GET /files/b.png"), 1);
  EXPECT_EQ(fetched("GET /files/a.png"), 0);
  EXPECT_EQ(local("get_cached_media", {{"url", "/files/a.png"}}), nullptr);
  updates = platform_->count("db-updated");
  ASSERT_EQ(local("download_media", {{"url", "/files/a.png"}}), nullptr);
  ASSERT_TRUE(platform_->wait_for("db-updated", updates + 1));
  EXPECT_EQ(slurp(file), "PNG");
  EXPECT_EQ(fetched("GET /files/a.png"), 1);
}

TEST_F(SyncTest, OneToOneMembersAreFetchedUntilSomeAreStored) {
  conversations(Json::parse(R"([{"id": "1", "type": "single"}])"));
  messages("/api/conversations/1/messages", {msg(1, "bob", "hi")});
  service_.on("GET", "/api/conversations/1/members", 500, "{}");
  ASSERT_TRUE(call("sync_all").ok);
  service_.forget();
  service_.on_json("GET", "/api/conversations/1/members", 200,
                   Json::parse(R"({"members": [{"id": "me", "username": "me"},
                                               {"id": "bob", "username": "bob"}]})"));
  ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(local("local_conv_members", {{"convId", "1"}}).size(), 2u);
  service_.forget();
  ASSERT_TRUE(call("sync_all").ok);
  auto targets = service_.targets();
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "GET /api/conversations/1/members"), 0);
}

TEST_F(SyncTest, PushedRecallsBurnsAndEditsReachStoredCopies) {
  conversations(Json::parse(R"([{"id": "1"}])"));
  messages("/api/conversations/1/messages",
           {msg(1, "bob", "recall me"), msg(2, "bob", "burn me"), msg(3, "bob", "edit me")});
  ASSERT_TRUE(call("sync_all").ok);
  auto push = [&](const char* text) {
    auto action = realtime::classify_frame(text);
    sync::apply_pushed_change(host_->sync(), std::get<realtime::SyncNeeded>(action));
  };
  push(R"({"type": "message_recalled", "data": {"conversation_id": "1", "message_id": 1}})");
  push(R"({"type": "message_burned", "data": {"conversation_id": "1", "message_id": 2}})");
  push(R"({"type": "message_edited", "data": {"conversation_id": "1",
           "message": {"id": 3, "content": "edited", "edited_at": "2026-01-01T00:00:00Z"}}})");
  // Not stored here, of another type, or malformed: nothing happens.
  push(R"({"type": "message_recalled", "data": {"conversation_id": "1", "message_id": 99}})");
  push(R"({"type": "message_new", "data": {"message_id": 3}})");
  push(R"({"type": "message_burned", "data": {"message_id": "2x"}})");
  push(R"({"type": "message_edited", "data": 5})");
  push(R"([1, 2])");
  // An edit arriving after a burn leaves the placeholder.
  push(R"({"type": "message_edited", "data": {"message": {"id": 2, "content": "back"}}})");

  Json list = local("local_messages", {{"convId", "1"}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0]["recalledAt"].is_string());
  EXPECT_EQ(list[0]["content"], "recall me");
  EXPECT_TRUE(list[1]["burnedAt"].is_string());
  EXPECT_EQ(list[1]["content"], "[已焚毁]");
  EXPECT_TRUE(list[1]["recalledAt"].is_null());
  EXPECT_EQ(list[2]["content"], "edited");
  EXPECT_EQ(list[2]["editedAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(stored_ids("1"), (std::vector<int64_t>{1, 2, 3}));
}

// --- fetching by change ----------------------------------------------------------------------

class SyncByChangeTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    entries_ = Json::parse(R"([
        {"id": "s1", "type": "single", "unread": 1, "last_message": {"content": "hi"},
         "last_message_at": "t1"},
        {"id": "g1", "type": "group", "name": "G", "member_count": 3, "avatar_url": "/g.png",
         "last_message": {"content": "yo"}, "last_message_at": "t1"}])");
    conversations(entries_);
    messages("/api/conversations/s1/messages", {msg(1, "bob", "hi")});
    messages("/api/conversations/g1/messages", {msg(2, "carol", "yo")});
    for (const char* c : {"s1", "g1"}) {
      service_.on_json("GET", std::string("/api/conversations/") + c + "/members", 200,
                       Json::parse(R"({"members": [{"id": "me", "username": "me"}]})"));
    }
    EXPECT_TRUE(call("sync_all").ok);
    service_.forget();
    platform_->forget();
  }

  // What the last run asked for besides the three lists.
  std::vector<std::string> beyond_lists() {
    std::vector<std::string> out;
    for (const auto& t : targets_after_list()) {
      if (t != "GET /api/conversations" && t != "GET /api/friends" &&
          t != "GET /api/friends/requests")
        out.push_back(t);
    }
    service_.forget();
    return out;
  }
  void sync() { ASSERT_TRUE(call("sync_all").ok); }
  // Keeps the every-tenth-run pass out of a test that runs many times.
  void no_full_pass_due() {
    std::lock_guard lock(host_->sync().memory().mu);
    host_->sync().memory().runs_since_full = 0;
  }

  Json entries_;
};

TEST_F(SyncByChangeTest, QuietRunsReadOnlyTheListsAndChangedEntriesAreFetched) {
  sync();
  EXPECT_EQ(beyond_lists(), std::vector<std::string>{});
  EXPECT_EQ(platform_->count("db-updated"), 1u);

  struct Case {
    size_t entry;
    const char* key;
    Json value;
    const char* fetched;
  } cases[] = {
      {0, "last_message_at", "t2", "GET /api/conversations/s1/messages?after_id=1"},
      {0, "last_message", {{"content", "new"}}, "GET /api/conversations/s1/messages?after_id=1"},
      {0, "unread", 2, "GET /api/conversations/s1/messages?after_id=1"},
      {1, "last_message_at", "t2", "GET /api/conversations/g1/messages?after_id=2"},
      {1, "member_count", 4, "GET /api/conversations/g1/members"},
      {1, "name", "H", "GET /api/conversations/g1/members"},
      {1, "avatar_url", nullptr, "GET /api/conversations/g1/members"},
  };
  for (const auto& c : cases) {
    no_full_pass_due();
    entries_[c.entry][c.key] = c.value;
    conversations(entries_);
    sync();
    EXPECT_EQ(beyond_lists(), std::vector<std::string>{c.fetched}) << c.key;
    // The stored row now shows the change: the next run is quiet again.
    sync();
    EXPECT_EQ(beyond_lists(), std::vector<std::string>{}) << c.key;
  }
  // A conversation never seen before is fetched whole.
  entries_.push_back({{"id", "n1"}, {"type", "single"}});
  conversations(entries_);
  sync();
  EXPECT_EQ(beyond_lists(), (std::vector<std::string>{"GET /api/conversations/n1/members",
                                                      "GET /api/conversations/n1/messages"}));
}

// Someone's message reaches the service before the user's own send and no sync ran between:
// the send stores a message with a higher id, yet the one before it must still be fetched.
TEST_F(SyncByChangeTest, AMessageBeforeTheUsersOwnSendIsStillFetched) {
  service_.on_json("POST", "/api/conversations/s1/messages", 201,
                   {{"id", 5}, {"sender_id", "me"}, {"content", "mine"}, {"created_at", "t5"}});
  ASSERT_TRUE(call("send_message", {{"convId", "s1"}, {"content", "mine"}}).ok);
  EXPECT_EQ(stored_ids("s1"), (std::vector<int64_t>{1, 5}));
  service_.forget();

  // The entry shows the user's message, exactly as the send left the stored row.
  entries_[0]["last_message_at"] = "t5";
  entries_[0]["last_message"] = {{"content", "mine"}};
  entries_[0]["unread"] = 0;
  conversations(entries_);
  messages("/api/conversations/s1/messages?after_id=1",
           {msg(4, "bob", "between"), msg(5, "me", "mine")});
  sync();
  EXPECT_EQ(beyond_lists(),
            std::vector<std::string>{"GET /api/conversations/s1/messages?after_id=1"});
  EXPECT_EQ(stored_ids("s1"), (std::vector<int64_t>{1, 4, 5}));
  sync();
  EXPECT_EQ(beyond_lists(), std::vector<std::string>{});
  // Later fetches start past everything fetched.
  entries_[0]["last_message_at"] = "t6";
  conversations(entries_);
  sync();
  EXPECT_EQ(beyond_lists(),
            std::vector<std::string>{"GET /api/conversations/s1/messages?after_id=5"});
}

TEST_F(SyncByChangeTest, EveryTenthRunOrTenMinutesLaterEverythingIsFetched) {
  const std::vector<std::string> everything{"GET /api/conversations/g1/members",
                                            "GET /api/conversations/g1/messages?after_id=2",
                                            "GET /api/conversations/s1/messages?after_id=1"};
  for (int run = 2; run <= 10; ++run) {
    sync();
    EXPECT_EQ(beyond_lists(), std::vector<std::string>{}) << run;
  }
  sync();
  EXPECT_EQ(beyond_lists(), everything);
  sync();
  EXPECT_EQ(beyond_lists(), std::vector<std::string>{});
  {
    std::lock_guard lock(host_->sync().memory().mu);
    *host_->sync().memory().last_full -= std::chrono::minutes(11);
  }
  sync();
  EXPECT_EQ(beyond_lists(), everything);
}

TEST_F(SyncByChangeTest, AFailedReadIsFetchedAgainUntilItSucceeds) {
  entries_[0]["last_message_at"] = "t2";
  conversations(entries_);
  service_.on("GET", "/api/conversations/s1/messages?after_id=1", 503, "{}");
  sync();
  EXPECT_EQ(beyond_lists(),
            std::vector<std::string>{"GET /api/conversations/s1/messages?after_id=1"});
  // The entry now matches the stored row, but the news was never read.
  messages("/api/conversations/s1/messages?after_id=1", {msg(3, "bob", "news")});
  sync();
  EXPECT_EQ(beyond_lists(),
            std::vector<std::string>{"GET /api/conversations/s1/messages?after_id=1"});
  EXPECT_EQ(stored_ids("s1"), (std::vector<int64_t>{1, 3}));
  sync();
  EXPECT_EQ(beyond_lists(), std::vector<std::string>{});
}

TEST_F(SyncByChangeTest, GroupMembersAreReadAgainWhenOldAFewGroupsARun) {
  for (int i = 2; i <= 6; ++i) {
    const std::string id = "g" + std::to_string(i);
    entries_.push_back({{"id", id}, {"type", "group"}});
    messages("/api/conversations/" + id + "/messages", {msg(10 + i, "carol", "yo")});
  }
  conversations(entries_);
  sync();  // the new groups, read whole
  service_.forget();
  {
    std::lock_guard lock(host_->sync().memory().mu);
    for (auto& [id, when] : host_->sync().memory().members_read) when -= std::chrono::minutes(6);
  }
  auto member_reads = [&] {
    size_t n = 0;
    for (const auto& t : beyond_lists()) {
      EXPECT_NE(t.find("/members"), std::string::npos) << t;
      ++n;
    }
    return n;
  };
  sync();
  EXPECT_EQ(member_reads(), 4u);
  sync();
  EXPECT_EQ(member_reads(), 2u);
  sync();
  EXPECT_EQ(member_reads(), 0u);
}

// A backlog longer than one page arrives in one run. Each conversation held message `base`
// before; the service answers reads past it a page at a time, as the stand-in does.
TEST_F(SyncByChangeTest, ABacklogOfSeveralPagesArrivesInOneRun) {
  struct Case {
    const char* id;
    int64_t base;
    std::vector<size_t> pages;  // the sizes the service answers, in order
    bool names_last;            // the list entry names its newest message's id
    int64_t newest;             // the id the entry names
    size_t reads;               // message reads this run
    bool owed;                  // left for the next run
  } cases[] = {
      // Five full pages up to the newest message the entry names.
      {"p1", 10'000, {500, 500, 500, 500, 500}, true, 12'500, 5, false},
      // No id named: full pages are read on until one is not.
      {"p2", 20'000, {500, 500, 500, 500, 200}, false, 0, 5, false},
      // The entry names more than the service has: an empty page ends it.
      {"p3", 30'000, {500, 500}, true, 39'999, 3, false},
      // One message per page, more pages than a run reads: the rest is owed.
      {"p4", 40'000, std::vector<size_t>(45, 1), true, 40'045, 40, true},
  };
  for (const auto& c : cases) {
    entries_.push_back({{"id", c.id}, {"type", "single"}, {"last_message_at", "t1"}});
    messages(std::string("/api/conversations/") + c.id + "/messages", {msg(c.base, "bob", "old")});
    service_.on_json("GET", std::string("/api/conversations/") + c.id + "/members", 200,
                     Json::parse(R"({"members": []})"));
  }
  conversations(entries_);
  sync();
  service_.forget();
  platform_->forget();

  std::vector<std::pair<std::string, std::string>> expected_notices;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Json& entry = entries_[2 + i];
    entry["last_message_at"] = "t2";
    if (c.names_last) entry["last_message"] = {{"id", c.newest}, {"content", "x"}};
    int64_t next = c.base;
    for (size_t size : c.pages) {
      Json page = Json::array();
      const int64_t after = next;
      for (size_t k = 0; k < size; ++k) {
        ++next;
        page.push_back(msg(next, "bob", "m" + std::to_string(next)));
      }
      messages(
          std::string("/api/conversations/") + c.id + "/messages?after_id=" + std::to_string(after),
          page);
    }
    expected_notices.push_back(
        {"vorn · 新消息", "m" + std::to_string(c.owed ? c.base + 40 : next)});
  }
  conversations(entries_);
  no_full_pass_due();
  sync();
  EXPECT_EQ(platform_->notifications(), expected_notices);
  EXPECT_EQ(platform_->count("db-updated"), 1u);
  for (const auto& c : cases) {
    size_t reads = 0;
    for (const auto& t : service_.targets()) {
      reads += t.find(std::string("/") + c.id + "/messages") != std::string::npos;
    }
    EXPECT_EQ(reads, c.reads) << c.id;
    size_t backlog = 0;
    for (size_t size : c.pages) backlog += size;
    const size_t stored = local("local_messages", {{"convId", c.id}, {"limit", -1}}).size();
    EXPECT_EQ(stored, 1 + (c.owed ? c.reads : backlog)) << c.id;
  }
  // The next run, though every entry now matches its stored row, fetches what was owed.
  service_.forget();
  sync();
  EXPECT_EQ(local("local_messages", {{"convId", "p4"}, {"limit", -1}}).size(), 46u);
  for (const auto& t : service_.targets()) {
    if (t.find("/messages") != std::string::npos) {
      EXPECT_NE(t.find("/p4/"), std::string::npos) << t;
    }
  }
}

// The pushed conversation's messages reach the store, and the page hears of it, while the rest
// of the run is still waiting for the service.
TEST_F(SyncByChangeTest, APushedConversationIsStoredAndAnnouncedBeforeTheRest) {
  entries_[0]["last_message_at"] = "t2";
  entries_[1]["last_message_at"] = "t2";
  conversations(entries_);
  messages("/api/conversations/s1/messages?after_id=1", {msg(3, "bob", "pushed")});
  messages("/api/conversations/g1/messages?after_id=2", {msg(4, "carol", "later")});
  messages("/api/conversations/ghost/messages", {msg(5, "eve", "not listed")});
  auto gate = std::make_shared<Gate>();
  service_.on_arrival([gate](const SeenRequest& r) {
    if (r.target == "/api/conversations/g1/messages?after_id=2") gate->pass();
  });
  for (const char* conv : {"s1", "ghost"}) {
    auto action = realtime::classify_frame(
        to_wire(Json{{"type", "message_new"}, {"data", {{"conversation_id", conv}}}}));
    sync::apply_pushed_change(host_->sync(), std::get<realtime::SyncNeeded>(action));
  }
  auto run = std::async(std::launch::async, [&] { return call("sync_all"); });
  // Let go of the run however this test ends, before waiting for it.
  struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open(); }
  } open_at_end{gate};
  ASSERT_TRUE(gate->wait_arrivals(1));
  ASSERT_TRUE(platform_->wait_for("db-updated", 1));
  EXPECT_EQ(stored_ids("s1"), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(stored_ids("g1"), std::vector<int64_t>{2});
  EXPECT_EQ(platform_->count("db-updated"), 1u);
  gate->open();
  ASSERT_TRUE(run.get().ok);
  service_.on_arrival(nullptr);
  EXPECT_EQ(platform_->count("db-updated"), 2u);
  EXPECT_EQ(stored_ids("g1"), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(stored_ids("ghost"), std::vector<int64_t>{});
  // Each fetched once, notified once each, the pushed one first.
  auto reads = message_reads();
  std::sort(reads.begin(), reads.end());
  EXPECT_EQ(reads, (std::vector<std::string>{"GET /api/conversations/g1/messages?after_id=2",
                                             "GET /api/conversations/ghost/messages",
                                             "GET /api/conversations/s1/messages?after_id=1"}));
  EXPECT_EQ(platform_->notifications(), (std::vector<std::pair<std::string, std::string>>{
                                            {"vorn · 新消息", "pushed"}, {"vorn · G", "later"}}));
}

// --- leaving ---------------------------------------------------------------------------------

// A conversation leaves the list and the store when the service pushes its removal, when the
// service's list no longer holds it, or when the user deletes it: its messages go, favorites
// stay. Only the deleted one keeps its pending messages, and a newer message brings it back.
TEST_F(SyncByChangeTest, LeftRemovedAndDeletedConversationsLeaveTheStore) {
  enum class How { Pushed, Unlisted, Deleted };
  struct Case {
    const char* id;
    How how;
    int64_t message;
  } cases[] = {{"x1", How::Pushed, 101}, {"x2", How::Unlisted, 102}, {"x3", How::Deleted, 103}};
  for (const auto& c : cases) {
    entries_.push_back({{"id", c.id},
                        {"type", "group"},
                        {"last_message", {{"id", c.message}, {"content", "hi"}}},
                        {"last_message_at", "t1"}});
    messages(std::string("/api/conversations/") + c.id + "/messages",
             {msg(c.message, "bob", "hi")});
  }
  conversations(entries_);
  sync();
  for (const auto& c : cases) {
    ASSERT_TRUE(call("add_favorite", {{"itemType", "message"},
                                      {"itemId", c.message},
                                      {"convId", c.id},
                                      {"snapshot", "{}"},
                                      {"senderName", "bob"}})
                    .ok);
    service_.on("POST", std::string("/api/conversations/") + c.id + "/messages", 503, "{}");
    ASSERT_LT(local("send_message", {{"convId", c.id}, {"content", "pending"}})["id"], 0);
  }
  platform_->forget();

  const auto action = realtime::classify_frame(
      R"({"type":"conversation_removed","data":{"conversation_id":"x1","reason":"left"}})");
  const auto* pushed = std::get_if<realtime::SyncNeeded>(&action);
  ASSERT_TRUE(pushed && pushed->removed && pushed->conversation_id == "x1");
  sync::apply_pushed_change(host_->sync(), *pushed);
  EXPECT_EQ(platform_->count("db-updated"), 1u);
  EXPECT_EQ(local("delete_conversation", {{"convId", "x3"}}), nullptr);
  EXPECT_EQ(platform_->count("db-updated"), 2u);
  // The service lists neither x1 nor x2 any more; x3 it lists as before.
  entries_.erase(entries_.begin() + 2, entries_.begin() + 4);
  conversations(entries_);
  service_.forget();
  sync();

  auto listed = [&] {
    std::vector<std::string> ids;
    for (const auto& c : local("local_conversations")) ids.push_back(c["id"]);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"g1", "s1"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Json left = local("local_messages", {{"convId", c.id}});
    if (c.how == How::Deleted) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_LT(left[0]["id"], 0);
    } else {
      EXPECT_EQ(left, Json::array());
    }
    EXPECT_EQ(local("local_conv_members", {{"convId", c.id}}), Json::array());
  }
  EXPECT_EQ(local("get_favorites").size(), 3u);
  // From then on nothing is fetched or resent for the ones gone, and nothing is fetched for the
  // deleted one (its pending message is still resent).
  service_.forget();
  sync();
  for (const auto& t : service_.targets()) {
    EXPECT_EQ(t.find("/x1/"), std::string::npos) << t;
    EXPECT_EQ(t.find("/x2/"), std::string::npos) << t;
    EXPECT_EQ(t.rfind("GET /api/conversations/x3", 0), std::string::npos) << t;
  }

  // An answer without a list says nothing of what was left.
  service_.on("GET", "/api/conversations", 200, "{}");
  sync();
  EXPECT_EQ(listed(), (std::vector<std::string>{"g1", "s1"}));

  // A newer message brings the deleted one back, with only what is new.
  entries_[2]["last_message"] = {{"id", 104}, {"content", "back"}};
  entries_[2]["last_message_at"] = "t2";
  conversations(entries_);
  messages("/api/conversations/x3/messages?after_id=103", {msg(104, "bob", "back")});
  sync();
  EXPECT_EQ(listed(), (std::vector<std::string>{"g1", "s1", "x3"}));
  const Json back = local("local_messages", {{"convId", "x3"}});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]["id"], 104);
  EXPECT_LT(back[1]["id"], 0);
}

}  // namespace
}  // namespace vorn::sync_testing
