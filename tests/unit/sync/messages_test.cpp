// Message operations, the outbox, friend requests, flags and logout against a fake service.

#include "sync/engine.h"
#include "sync/operations.h"
#include "sync/readers.h"
#include "sync_fake_service.h"

namespace vorn::sync_testing {
namespace {

class SyncMessagesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    sign_in("tok", "me");
  }

  Json messages_of(const std::string& conv) { return local("local_messages", {{"convId", conv}}); }

  int64_t outbox_attempts(int64_t row_id) {
    auto rows = db::outbox_list_all(*host_->db().lock());
    EXPECT_TRUE(rows.has_value());
    for (const auto& r : *rows) {
      if (r.id == row_id) return r.attempts;
    }
    return -1;
  }

  Json conversation(const std::string& id) {
    for (const auto& c : local("local_conversations")) {
      if (c["id"] == id) return c;
    }
    return nullptr;
  }
};

TEST_F(SyncMessagesTest, AcceptedMessageIsStoredAndReturned) {
  // The chat exists locally as a pinned group; a send updates its preview only.
  {
    auto conn = host_->db().lock();
    db::ConversationRecord group{"g", "group", "Hikers", 3, "old", "t0", true, true, 5, "/g.png"};
    ASSERT_TRUE(db::upsert_conversation(*conn, group));
  }
  service_.on("POST", "/api/conversations/g/messages", 201,
              R"({"id": 77, "sender_id": "me", "content": "hello", "created_at": "t1",
                  "media_url": "/files/p.png", "reply_to_message_id": 5,
                  "burn_after_reading": true, "recalled_at": "r", "edited_at": "e",
                  "burned_at": "b"})");
  Outcome o = call("send_message", {{"convId", "g"}, {"content", "hello"}, {"kind", "image"}});
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_EQ(o.value, Json::parse(R"({"id":77,"conversation_id":"g","sender_id":"me","type":"text",
      "content":"hello","created_at":"t1","mediaUrl":"/files/p.png","replyTo":5,"recalledAt":null,
      "editedAt":null,"burnAfterReading":true,"burnedAt":null})"));
  // Once when the message is kept, once when it is stored.
  EXPECT_EQ(platform_->count("db-updated"), 2u);
  Json stored = messages_of("g");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], o.value);
  EXPECT_EQ(conversation("g"), Json::parse(R"({"id":"g","type":"group","name":"Hikers","unread":0,
      "last_message_text":"hello","last_message_at":"t1","muted":true,"pinned":true,
      "memberCount":5,"avatar_url":"/g.png"})"));

  // A chat not known yet is created with the plain defaults.
  service_.on("POST", "/api/conversations/n/messages", 200, R"({"id": 78, "content": "x"})");
  ASSERT_TRUE(call("send_message", {{"convId", "n"}, {"content", "x"}}).ok);
  EXPECT_EQ(conversation("n")["type"], "single");
  EXPECT_EQ(conversation("n")["name"], nullptr);
}

TEST_F(SyncMessagesTest, ServerErrorsAndTransportFailuresQueueClientErrorsFail) {
  struct Case {
    int status;
    bool drop;
    const char* error;  // nullptr: queued
  } cases[] = {
      {503, false, nullptr},
      {500, false, nullptr},
      {200, true, nullptr},
      {401, false, nullptr},
      {429, false, nullptr},
      {400, false, "发送失败: 400 Bad Request"},
      {403, false, "发送失败: 403 Forbidden"},
      {302, false, "发送失败: 302 Found"},
  };
  size_t queued = 0;
  for (const auto& c : cases) {
    platform_->forget();
    if (c.drop) {
      service_.drop("POST", "/api/conversations/c/messages");
    } else {
      service_.on("POST", "/api/conversations/c/messages", c.status, R"({"error":"nope"})");
    }
    Outcome o = call("send_message", {{"convId", "c"}, {"content", "hi"}, {"replyTo", 4}});
    if (c.error != nullptr) {
      EXPECT_FALSE(o.ok) << c.status;
      EXPECT_EQ(o.value, c.error);
      // Shown as pending while it was out, then gone again.
      EXPECT_EQ(platform_->count("db-updated"), 2u) << c.status;
      continue;
    }
    ++queued;
    ASSERT_TRUE(o.ok) << c.status << o.value;
    EXPECT_LT(o.value["id"].get<int64_t>(), 0);
    EXPECT_EQ(o.value["sender_id"], "me");
    EXPECT_EQ(o.value["type"], "text");
    EXPECT_EQ(o.value["replyTo"], 4);
    EXPECT_EQ(o.value["burnAfterReading"], false);
    EXPECT_EQ(platform_->count("db-updated"), 1u) << c.status;
  }
  Json pending = messages_of("c");
  EXPECT_EQ(pending.size(), queued);
  for (const auto& m : pending) EXPECT_LT(m["id"].get<int64_t>(), 0);
}

TEST_F(SyncMessagesTest, SuccessWithoutJsonIsNeitherStoredNorQueued) {
  service_.on("POST", "/api/conversations/c/messages", 201, "created");
  Outcome o = call("send_message", {{"convId", "c"}, {"content", "hi"}});
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.value.get<std::string>().find("parse error"), std::string::npos);
  EXPECT_EQ(messages_of("c"), Json::array());
}

TEST_F(SyncMessagesTest, OutboxResendsInQueueOrderUntilTenRefusals) {
  service_.on("POST", "/api/conversations/c/messages", 503, "{}");
  Outcome first = call("send_message", {{"convId", "c"}, {"content", "first"}});
  Outcome second = call("send_message", {{"convId", "c"}, {"content", "later"}});
  ASSERT_TRUE(first.ok && second.ok);
  const int64_t row = -first.value["id"].get<int64_t>();
  const auto first_sends = service_.requests();
  ASSERT_EQ(first_sends.size(), 2u);

  service_.on("POST", "/api/conversations/c/messages", 400, R"({"error":"no"})");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  service_.forget();
  ASSERT_TRUE(call("sync_all").ok);
  auto seen = service_.requests();
  ASSERT_GE(seen.size(), 3u);
  // Queue order, one resend each, each with the client message id of its first send.
  EXPECT_EQ(seen[0].json()["client_msg_id"], first_sends[0].json()["client_msg_id"]);
  EXPECT_EQ(seen[1].json()["client_msg_id"], first_sends[1].json()["client_msg_id"]);
  EXPECT_EQ(seen[2].target, "/api/conversations");
  EXPECT_EQ(outbox_attempts(row), 1);

  for (int i = 0; i < 12; ++i) ASSERT_TRUE(call("sync_all").ok);
  EXPECT_EQ(outbox_attempts(row), 10);
  service_.on("POST", "/api/conversations/c/messages", 201, "{}");
  service_.forget();
  ASSERT_TRUE(call("sync_all").ok);
  // Rows at the limit stay pending for good and are never sent again.
  EXPECT_EQ(service_.targets().front(), "GET /api/conversations");
  Json pending = messages_of("c");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]["id"], -row);
}

TEST_F(SyncMessagesTest, AcceptedResendLeavesTheOutbox) {
  service_.on("POST", "/api/conversations/c/messages", 500, "{}");
  ASSERT_TRUE(call("send_message", {{"convId", "c"}, {"content", "hi"}}).ok);
  service_.on("POST", "/api/conversations/c/messages", 201, R"({"id": 3})");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", {{{"id", "c"}}}}});
  service_.on_json("GET", "/api/conversations/c/messages", 200,
                   {{"messages", {{{"id", 3}, {"sender_id", "me"}, {"content", "hi"}}}}});
  ASSERT_TRUE(call("sync_all").ok);
  Json now = messages_of("c");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0]["id"], 3);
}

TEST_F(SyncMessagesTest, EditRecallBurnOutcomes) {
  {
    auto conn = host_->db().lock();
    db::MessageRecord m;
    m.id = 5, m.conversation_id = "c", m.sender_id = "me", m.content = "before";
    m.media_url = "/files/x.png";
    ASSERT_TRUE(db::store_message(*conn, m));
  }
  service_.on("PATCH", "/api/conversations/c/messages/5", 200, R"({"edited_at": "service time"})");
  ASSERT_TRUE(call("edit_message", {{"convId", "c"}, {"msgId", 5}, {"content", "after"}}).ok);
  Json m = messages_of("c")[0];
  EXPECT_EQ(m["content"], "after");
  EXPECT_NE(m["editedAt"], "service time");  // the database clock's time
  EXPECT_EQ(m["editedAt"].get<std::string>().size(), 19u);

  struct Failure {
    const char* cmd;
    const char* method;
    const char* target;
    const char* body;
    const char* text;
  } failures[] = {
      {"edit_message", "PATCH", "/api/conversations/c/messages/5", R"({"error":"too late"})",
       "too late"},
      {"edit_message", "PATCH", "/api/conversations/c/messages/5", R"({"error":5})", "编辑失败"},
      {"recall_message", "POST", "/api/conversations/c/messages/5/recall", "<html>", "撤回失败"},
      {"recall_message", "POST", "/api/conversations/c/messages/5/recall", R"({"error":"2 min"})",
       "2 min"},
      {"burn_message", "POST", "/api/conversations/c/messages/5/burn", R"({"error":"x"})",
       "burn failed"},
  };
  platform_->forget();
  for (const auto& f : failures) {
    service_.on(f.method, f.target, 403, f.body);
    Json args{{"convId", "c"}, {"msgId", 5}};
    if (std::string(f.cmd) == "edit_message") args["content"] = "again";
    Outcome o = call(f.cmd, args);
    EXPECT_FALSE(o.ok) << f.cmd;
    EXPECT_EQ(o.value, f.text) << f.cmd;
  }
  EXPECT_EQ(platform_->count("db-updated"), 0u);
  EXPECT_EQ(messages_of("c")[0]["content"], "after");

  service_.on("POST", "/api/conversations/c/messages/5/burn", 200, "{}");
  ASSERT_TRUE(call("burn_message", {{"convId", "c"}, {"msgId", 5}}).ok);
  m = messages_of("c")[0];
  EXPECT_EQ(m["content"], "[burned]");
  EXPECT_EQ(m["mediaUrl"], nullptr);
  EXPECT_NE(m["burnedAt"], nullptr);
  EXPECT_EQ(platform_->count("db-updated"), 1u);
}

TEST_F(SyncMessagesTest, RecallMarksTheStoredCopyAndRunsASync) {
  {
    auto conn = host_->db().lock();
    db::MessageRecord m;
    m.id = 8, m.conversation_id = "c", m.sender_id = "me", m.content = "oops";
    ASSERT_TRUE(db::store_message(*conn, m));
  }
  service_.on("POST", "/api/conversations/c/messages/8/recall", 200,
              R"({"id": 8, "recalled_at": "2025-03-01T10:00:00Z"})");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  ASSERT_TRUE(call("recall_message", {{"convId", "c"}, {"msgId", 8}}).ok);
  EXPECT_EQ(service_.targets()[1], "GET /api/conversations");
  EXPECT_EQ(platform_->count("db-updated"), 1u);
  EXPECT_EQ(messages_of("c")[0]["recalledAt"], "2025-03-01T10:00:00Z");

  // The sync's own failure is not the recall's.
  service_.on("GET", "/api/conversations", 500, "{}");
  service_.on("POST", "/api/conversations/c/messages/9/recall", 200, "{}");
  EXPECT_TRUE(call("recall_message", {{"convId", "c"}, {"msgId", 9}}).ok);
}

TEST_F(SyncMessagesTest, FriendRequestsAndFlags) {
  service_.on("POST", "/api/friends/requests", 200, "{}");
  ASSERT_TRUE(call("send_friend_request", {{"toUid", "u2"}, {"message", "hi"}}).ok);
  EXPECT_EQ(platform_->count("db-updated"), 0u);
  service_.on("POST", "/api/friends/requests", 409, R"({"error":"already friends"})");
  EXPECT_EQ(call("send_friend_request", {{"toUid", "u2"}, {"message", ""}}).value,
            "already friends");
  service_.on("POST", "/api/friends/requests", 400, "{}");
  EXPECT_EQ(call("send_friend_request", {{"toUid", "u2"}, {"message", ""}}).value, "发送失败");

  service_.on("POST", "/api/friends/requests/7/reject", 404, R"({"error":"request not found"})");
  service_.forget();
  EXPECT_EQ(call("respond_friend_request", {{"reqId", 7}, {"accept", false}}).value,
            "request not found");
  EXPECT_EQ(service_.targets().size(), 1u);  // no sync after a refusal
  service_.on("POST", "/api/friends/requests/7/accept", 500, "nope");
  EXPECT_EQ(call("respond_friend_request", {{"reqId", 7}, {"accept", true}}).value, "操作失败");
  service_.on("POST", "/api/friends/requests/7/accept", 200, "{}");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  service_.on_json("GET", "/api/friends", 200, {{"friends", {{{"id", "u7"}, {"username", "u"}}}}});
  service_.forget();
  ASSERT_TRUE(call("respond_friend_request", {{"reqId", 7}, {"accept", true}}).ok);
  EXPECT_EQ(service_.targets()[1], "GET /api/conversations");
  EXPECT_EQ(local("local_friends").size(), 1u);

  {
    auto conn = host_->db().lock();
    db::ConversationRecord c;
    c.id = "c";
    ASSERT_TRUE(db::upsert_conversation(*conn, c));
  }
  struct Flag {
    const char* flag;
    const char* target;
    const char* column;
  } flags[] = {{"pin", "/api/conversations/c/pin", "pinned"},
               {"PIN", "/api/conversations/c/mute", "muted"},
               {"pinned", "/api/conversations/c/mute", "muted"},
               {"mute", "/api/conversations/c/mute", "muted"}};
  for (const auto& f : flags) {
    for (bool value : {true, false}) {
      service_.on("POST", f.target, 200, "{}");
      service_.forget();
      platform_->forget();
      ASSERT_TRUE(call("set_conv_flag", {{"convId", "c"}, {"flag", f.flag}, {"value", value}}).ok);
      auto seen = service_.requests();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].target, f.target) << f.flag;
      EXPECT_EQ(seen[0].json(), Json({{"value", value}}));
      EXPECT_EQ(conversation("c")[f.column], value) << f.flag;
      EXPECT_EQ(platform_->count("db-updated"), 1u);
    }
  }
  service_.on("POST", "/api/conversations/c/pin", 403, R"({"error":"no"})");
  EXPECT_EQ(call("set_conv_flag", {{"convId", "c"}, {"flag", "pin"}, {"value", true}}).value,
            "设置失败");
  EXPECT_EQ(conversation("c")["pinned"], false);
}

}  // namespace
}  // namespace vorn::sync_testing
