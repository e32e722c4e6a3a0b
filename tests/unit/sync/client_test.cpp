// The service client's wire conventions: token, bodies, statuses, failure texts, paths and the
// reading of service objects.

#include "net/http.h"
#include "sync/engine.h"
#include "sync/operations.h"
#include "sync/readers.h"
#include "sync_fake_service.h"
#include "test_certs.h"

namespace vorn::sync_testing {
namespace {

TEST(HttpStatusText, CodeAndStandardPhraseOrUnknown) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(400), "400 Bad Request");
  EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http::status_text(299), "299 <unknown status code>");
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
}

TEST(HttpEncodeSegment, KeepsOneSegment) {
  EXPECT_EQ(http::encode_segment("12"), "12");
  EXPECT_EQ(http::encode_segment("a/b?c"), "a%2Fb%3Fc");
  EXPECT_EQ(http::encode_segment("x/../../other"), "x%2F..%2F..%2Fother");
  EXPECT_EQ(http::encode_segment("#%& +"), "%23%25%26%20%2B");
  EXPECT_EQ(http::encode_segment(".."), "%2E%2E");
  EXPECT_EQ(http::encode_segment("v1.2"), "v1.2");
  EXPECT_EQ(http::encode_segment("群"), "%E7%BE%A4");
}

TEST(SyncServiceObjects, OtherTypesCountAsMissing) {
  const Json m = Json::parse(R"({"id": 1.5, "sender_id": 7, "type": null, "content": "hi",
      "media_url": "", "reply_to_message_id": -3, "burn_after_reading": 1,
      "recalled_at": "2025-01-01T00:00:00Z"})");
  db::MessageRecord r = sync::message_from(m, "c1");
  EXPECT_EQ(r.id, 0);
  EXPECT_EQ(r.conversation_id, "c1");
  EXPECT_EQ(r.sender_id, "");
  EXPECT_EQ(r.type, "text");
  EXPECT_EQ(r.content, "hi");
  EXPECT_EQ(r.created_at, "");
  EXPECT_EQ(r.media_url, "");
  EXPECT_EQ(r.reply_to, -3);
  EXPECT_FALSE(r.burn_after_reading);
  EXPECT_EQ(r.recalled_at, "2025-01-01T00:00:00Z");
  EXPECT_EQ(r.edited_at, std::nullopt);

  struct Case {
    const char* json;
    std::optional<int64_t> want;
  } cases[] = {
      {R"({"n": 9223372036854775807})", INT64_MAX},
      {R"({"n": -9223372036854775808})", INT64_MIN},
      {R"({"n": 9223372036854775808})", std::nullopt},
      {R"({"n": 2.0})", std::nullopt},
      {R"({"n": 1e3})", std::nullopt},
      {R"({"n": "5"})", std::nullopt},
      {R"({"n": true})", std::nullopt},
      {R"([5])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sync::int_field(Json::parse(c.json), "n"), c.want) << c.json;
}

TEST(SyncServiceObjects, ConversationAndRequestDefaults) {
  db::ConversationRecord c = sync::conversation_from(Json::parse(
      R"({"id": 5, "type": 1, "unread": 2.5, "last_message": {"content": "yo"},
          "muted": "true", "pinned": true, "member_count": 3})"));
  EXPECT_EQ(c.id, "");
  EXPECT_EQ(c.type, "single");
  EXPECT_EQ(c.name, std::nullopt);
  EXPECT_EQ(c.unread, 0);
  EXPECT_EQ(c.last_message_text, "yo");
  EXPECT_FALSE(c.muted);
  EXPECT_TRUE(c.pinned);
  EXPECT_EQ(c.member_count, 3);

  db::FriendRequestRecord r = sync::friend_request_from(
      Json::parse(R"({"id": 4, "from": {"id": "u2", "nickname": 3}, "message": "hi"})"));
  EXPECT_EQ(r.id, 4);
  EXPECT_EQ(r.from_uid, "u2");
  EXPECT_EQ(r.username, "");
  EXPECT_EQ(r.nickname, std::nullopt);
  EXPECT_EQ(r.created_at, "");
  EXPECT_EQ(sync::friend_request_from(Json::parse(R"({"from": "u2"})")).from_uid, "");
}

class SyncClientTest : public HostTest {};

TEST_F(SyncClientTest, WithoutTokenNothingIsSent) {
  struct Case {
    const char* cmd;
    Json args;
  } cases[] = {
      {"sync_all", Json::object()},
      {"send_message", {{"convId", "c"}, {"content", "x"}}},
      {"edit_message", {{"convId", "c"}, {"msgId", 1}, {"content", "x"}}},
      {"recall_message", {{"convId", "c"}, {"msgId", 1}}},
      {"burn_message", {{"convId", "c"}, {"msgId", 1}}},
      {"send_typing", {{"convId", "c"}}},
      {"send_friend_request", {{"toUid", "u"}, {"message", ""}}},
      {"respond_friend_request", {{"reqId", 1}, {"accept", true}}},
      {"set_conv_flag", {{"convId", "c"}, {"flag", "pin"}, {"value", true}}},
  };
  for (const auto& c : cases) {
    Outcome o = call(c.cmd, c.args);
    EXPECT_FALSE(o.ok) << c.cmd;
    EXPECT_EQ(o.value, "未登录") << c.cmd;
  }
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(platform_->count("db-updated"), 0u);
  // Nothing was queued either.
  EXPECT_EQ(local("local_messages", {{"convId", "c"}}), Json::array());
}

TEST_F(SyncClientTest, AfterLogoutNothingIsSent) {
  sign_in("secret");
  EXPECT_TRUE(call("logout").ok);
  EXPECT_TRUE(call("logout").ok);
  EXPECT_EQ(local("kv_get", {{"key", "token"}}), "");
  EXPECT_EQ(local("kv_get", {{"key", "user"}}), "");

  // The emptied token counts as signed out: no request goes out with an empty bearer.
  service_.on("GET", "/api/conversations", 401, R"({"error":"bad token"})");
  EXPECT_EQ(call("sync_all").value, "未登录");
  EXPECT_TRUE(service_.requests().empty());
}

// What the start page carries: the commands' own answers, and of the token only whether one
// is stored.
TEST_F(SyncClientTest, StartAnswersAreTheCommandsAnswersWithoutTheToken) {
  auto answered = [](const Json& value) { return Json{{"ok", true}, {"value", value}}; };
  auto signed_out = host_->start_answers();
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(*signed_out, (Json{{"signedIn", answered(false)},
                               {"user", answered(nullptr)},
                               {"bootError", answered(nullptr)}}));

  sign_in("secret-token", "me");
  db::ConversationRecord c;
  c.id = "c1";
  c.name = "</script>Bob";
  ASSERT_TRUE(db::upsert_conversation(*host_->db().lock(), c));
  auto signed_in = host_->start_answers();
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(*signed_in, (Json{{"signedIn", answered(true)},
                              {"user", answered(local("kv_get", {{"key", "user"}}))},
                              {"bootError", answered(nullptr)},
                              {"conversations", answered(local("local_conversations"))}}));
  EXPECT_EQ(signed_in->at("conversations").at("value").size(), 1u);
  EXPECT_EQ(to_wire(*signed_in).find("secret-token"), std::string::npos);

  // Signed out keeps an empty token: no session, and no list.
  EXPECT_TRUE(call("logout").ok);
  auto after_logout = host_->start_answers();
  ASSERT_TRUE(after_logout);
  EXPECT_EQ(after_logout->at("signedIn"), answered(false));
  EXPECT_FALSE(after_logout->contains("conversations"));
}

// The picture shows a session's list: never without a session, and written by the page itself.
TEST_F(SyncClientTest, FirstScreenPictureComesOnlyWithAStoredSession) {
  const std::string picture = R"({"html":"<div class=\"shell\">Bob</div>","css":"p{}"})";
  ASSERT_TRUE(call("kv_set", {{"key", kFirstScreenKey}, {"value", picture}}).ok);
  EXPECT_EQ(host_->first_screen_picture(), std::nullopt);
  sign_in("secret-token", "me");
  EXPECT_EQ(host_->first_screen_picture(), picture);
  EXPECT_TRUE(call("logout").ok);
  EXPECT_EQ(host_->first_screen_picture(), std::nullopt);
}

TEST_F(SyncClientTest, TokenIsReadAfreshAndSentAsBearer) {
  sign_in("first");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  ASSERT_TRUE(call("sync_all").ok);
  sign_in("second");
  ASSERT_TRUE(call("sync_all").ok);
  std::vector<std::string> auths;
  for (const auto& r : service_.requests()) auths.push_back(r.authorization.value_or("<none>"));
  EXPECT_EQ(auths, (std::vector<std::string>{"Bearer first", "Bearer first", "Bearer first",
                                             "Bearer second", "Bearer second", "Bearer second"}));
}

TEST_F(SyncClientTest, FailingStatusTextsOfTheSyncRead) {
  sign_in();
  service_.on("GET", "/api/conversations", 418, "not json");
  EXPECT_EQ(call("sync_all").value, "GET /api/conversations -> 418 I'm a teapot");
  service_.on("GET", "/api/conversations", 599, "{}");
  EXPECT_EQ(call("sync_all").value, "GET /api/conversations -> 599 <unknown status code>");
  service_.on("GET", "/api/conversations", 200, "<html>");
  Outcome o = call("sync_all");
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.value.get<std::string>().find("parse error"), std::string::npos) << o.value;
  EXPECT_EQ(platform_->count("db-updated"), 0u);
}

TEST_F(SyncClientTest, TransportFailuresCarryTheClientsText) {
  sign_in();
  service_.drop("GET", "/api/conversations");
  Outcome dropped = call("sync_all");
  EXPECT_FALSE(dropped.ok);
  EXPECT_NE(dropped.value.get<std::string>().find("transfer closed"), std::string::npos)
      << dropped.value;

  // A port that nobody listens on: bind one, then close it.
  unsigned short port = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = taken.local_endpoint().port();
  }
  start("http://127.0.0.1:" + std::to_string(port));
  sign_in();
  Outcome refused = call("edit_message", {{"convId", "c"}, {"msgId", 1}, {"content", "x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("Failed to connect"), std::string::npos)
      << refused.value;
  // Typing reports no network failure at all.
  EXPECT_TRUE(call("send_typing", {{"convId", "c"}}).ok);
}

TEST_F(SyncClientTest, IdsStayOneEncodedPathSegment) {
  sign_in();
  service_.fallback(200, "{}");
  const std::string conv = "a/b?c";
  ASSERT_TRUE(call("send_typing", {{"convId", conv}}).ok);
  ASSERT_TRUE(
      call("edit_message", {{"convId", "x/../../other"}, {"msgId", 9}, {"content", "e"}}).ok);
  ASSERT_TRUE(call("set_conv_flag", {{"convId", ".."}, {"flag", "pin"}, {"value", true}}).ok);
  EXPECT_EQ(service_.targets(),
            (std::vector<std::string>{"POST /api/conversations/a%2Fb%3Fc/typing",
                                      "PATCH /api/conversations/x%2F..%2F..%2Fother/messages/9",
                                      "POST /api/conversations/%2E%2E/pin"}));
}

TEST_F(SyncClientTest, BodiesAreJsonWithNullForWhatIsNotGiven) {
  sign_in();
  service_.fallback(200, R"({"id": 1})");
  ASSERT_TRUE(call("send_message", {{"convId", "c"}, {"content", "hi"}}).ok);
  ASSERT_TRUE(call("send_message", {{"convId", "c"},
                                    {"content", "img"},
                                    {"kind", "image"},
                                    {"mediaUrl", "/files/a.png"},
                                    {"replyTo", 3},
                                    {"burn", true}})
                  .ok);
  ASSERT_TRUE(call("send_friend_request", {{"toUid", "u9"}, {"message", ""}}).ok);
  ASSERT_TRUE(call("send_typing", {{"convId", "c"}}).ok);
  auto seen = service_.requests();
  ASSERT_EQ(seen.size(), 4u);
  // Each message carries its own client message id.
  const std::string id0 = seen[0].json().value("client_msg_id", "");
  const std::string id1 = seen[1].json().value("client_msg_id", "");
  EXPECT_EQ(id0.size(), 32u);
  EXPECT_EQ(id0.find_first_not_of("0123456789abcdef"), std::string::npos) << id0;
  EXPECT_NE(id0, id1);
  EXPECT_EQ(seen[0].body, R"({"content":"hi","type":null,"media_url":null,)"
                          R"("reply_to_message_id":null,"burn_after_reading":false,)"
                          R"("client_msg_id":")" +
                              id0 + R"("})");
  EXPECT_EQ(seen[1].json(), Json::parse(R"({"content":"img","type":"image","media_url":
      "/files/a.png","reply_to_message_id":3,"burn_after_reading":true,"client_msg_id":")" +
                                        id1 + R"("})"));
  EXPECT_EQ(seen[2].json(), Json::parse(R"({"to_user_id":"u9","message":""})"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[i].content_type, "application/json");
  // A request without a body carries no body and no content type.
  EXPECT_EQ(seen[3].body, "");
  EXPECT_EQ(seen[3].content_type, "");
}

TEST_F(SyncClientTest, SyncsReuseAHandfulOfConnections) {
  sign_in();
  Json convs = Json::array();
  for (int i = 0; i < 6; ++i) {
    convs.push_back({{"id", "c" + std::to_string(i)}, {"type", i % 2 ? "group" : "single"}});
  }
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", convs}});
  service_.fallback(200, "{}");
  const http::Stats before = host_->http().stats();
  ASSERT_TRUE(call("sync_all").ok);
  const http::Stats after = host_->http().stats();
  // conversations, friends, requests, 6 message lists and 6 member lists (the one-to-one
  // chats hold none yet), a handful out at once, each on a connection of its own at most
  EXPECT_EQ(after.requests - before.requests, 15u);
  EXPECT_GE(after.new_connections - before.new_connections, 1u);
  EXPECT_LE(after.new_connections - before.new_connections, 6u);
  // The next run reuses them: both runs together never held more than a handful.
  ASSERT_TRUE(call("sync_all").ok);
  const http::Stats again = host_->http().stats();
  EXPECT_GT(again.requests, after.requests);
  EXPECT_LE(again.new_connections - before.new_connections, 6u);
}

// TLS: the service's certificate is verified, and the harness's CA file adds trust.
TEST(SyncTls, VerifiesTheServiceAgainstTheGivenCa) {
  TempDir dir;
  ASSERT_TRUE(testing::make_test_certs(dir.path()));

  httplib::SSLServer server(os::utf8(dir / "server.pem").c_str(),
                            os::utf8(dir / "server.key").c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/api/conversations", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"conversations": []})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string origin = "https://127.0.0.1:" + std::to_string(port);

  for (bool with_ca : {true, false}) {
    fs::create_directories(dir / "app");
    RecordingPlatform platform(dir / "app");
    std::optional<fs::path> ca;
    if (with_ca) ca = dir / "ca.pem";
    Host host(platform, HostOptions{origin, "", std::nullopt, ca});
    host.setup();
    sign_in_as(host, "tok", "me");
    Outcome o = call_command(host, "sync_all");
    if (with_ca) {
      EXPECT_TRUE(o.ok) << o.value;
    } else {
      EXPECT_FALSE(o.ok);
      EXPECT_NE(o.value.get<std::string>().find("certificate"), std::string::npos) << o.value;
    }
  }
  server.stop();
  listener.join();
}

}  // namespace
}  // namespace vorn::sync_testing
