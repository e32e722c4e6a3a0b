// The five AI commands: the stored configuration, events, errors as the web UI sees them, and
// their wiring into the host's command table.

#include "ai/commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ai/fake_provider.h"
#include "app/host.h"
#include "test_support.h"

namespace vorn::ai {
namespace {

using testing::delta_event;
using testing::FakeProvider;
using testing::ProviderReply;
using testing::TempDir;

// Records events, and the host's replies in the same sequence, so their order can be checked.
class RecordingPlatform : public Platform {
 public:
  explicit RecordingPlatform(std::filesystem::path dir = {}) : dir_(std::move(dir)) {}
  void emit(const std::string& event, const Json& payload) override {
    push(Json{{"event", event}, {"payload", payload}});
  }
  void notify(const std::string&, const std::string&) override {}
  bool main_window_focused() const override { return false; }
  Expected<std::filesystem::path> app_data_dir() const override { return dir_; }

  void push(Json entry) {
    std::lock_guard lock(mu_);
    log_.push_back(std::move(entry));
    cv_.notify_all();
  }
  std::vector<Json> log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  // Waits until `n` entries are in (a task replies on a worker thread).
  std::vector<Json> wait_for(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return log_.size() >= n; });
    return log_;
  }

 private:
  std::filesystem::path dir_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Json> log_;
};

class AiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto mem = sql::Connection::open(":memory:");
    ASSERT_TRUE(mem.has_value());
    ASSERT_TRUE(db::apply_schema(**mem));
    db = std::make_unique<db::DbState>(std::move(*mem));
  }
  std::optional<std::string> stored() { return db::kv_get(*db->lock(), kConfigKey); }
  void configure(const std::string& model = "m1") {
    auto out = config_set(*db, Json{{"provider", "custom"},
                                    {"base_url", provider.base_url()},
                                    {"api_key", "  sk-secret-42  "},
                                    {"model", model}});
    ASSERT_TRUE(out.ok) << out.value.dump();
  }
  Outcome chat_with(const std::string& messages, std::optional<std::string> model = {}) {
    return chat(http, *db, platform, Json::parse(messages), "t1", model);
  }

  http::Client http{std::nullopt};
  std::unique_ptr<db::DbState> db;
  RecordingPlatform platform;
  FakeProvider provider;
};

const std::string kDefault(kDefaultBaseUrl);

TEST_F(AiCommands, NothingStoredGivesTheEmptyPublicForm) {
  const Outcome out = config_get(*db);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value.dump(),
            R"({"provider":"","base_url":")" + kDefault + R"(","model":"","has_key":false})");
  EXPECT_FALSE(stored().has_value());  // reading writes nothing
}

TEST_F(AiCommands, SetStoresTheRecordAndAnswersThePublicForm) {
  Outcome out = config_set(*db, Json::parse(R"({"provider":"deepseek",
      "base_url":"  https://api.deepseek.com///  ","api_key":" sk-1 ","model":" deepseek-chat "})"));
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value.dump(), R"({"provider":"deepseek","base_url":"https://api.deepseek.com",)"
                              R"("model":"deepseek-chat","has_key":true})");
  EXPECT_EQ(stored(), R"({"provider":"deepseek","base_url":"https://api.deepseek.com",)"
                      R"("api_key":"sk-1","model":"deepseek-chat"})");

  // Clearing the key touches nothing else.
  out = config_set(*db, Json::parse(R"({"api_key":""})"));
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value.dump(), R"({"provider":"deepseek","base_url":"https://api.deepseek.com",)"
                              R"("model":"deepseek-chat","has_key":false})");
  EXPECT_EQ(config_get(*db).value, out.value);

  // An empty record still writes the full record (and nothing changes).
  ASSERT_TRUE(config_set(*db, Json::object()).ok);
  EXPECT_EQ(stored(), R"({"provider":"deepseek","base_url":"https://api.deepseek.com",)"
                      R"("api_key":"","model":"deepseek-chat"})");
}

TEST_F(AiCommands, UnreadableStoredValueStartsFromEmpty) {
  ASSERT_TRUE(db::kv_set(*db->lock(), kConfigKey, "{broken"));
  EXPECT_EQ(config_get(*db).value["base_url"], kDefault);
  const Outcome out = config_set(*db, Json::parse(R"({"model":"m"})"));
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(stored(), R"({"provider":"","base_url":"","api_key":"","model":"m"})");
}

TEST_F(AiCommands, WrongMemberTypeIsRefusedAndNothingStored) {
  const Outcome out = config_set(*db, Json::parse(R"({"model":"m","api_key":12})"));
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.value.is_string());
  EXPECT_FALSE(stored().has_value());
}

TEST_F(AiCommands, FailedWriteIsABadResponseWithTheStoreMessage) {
  configure();
  const std::string before = *stored();
  // A read-only store: reads work, writes fail.
  ASSERT_TRUE(db->lock()->exec("PRAGMA query_only = 1"));
  const Outcome out = config_set(*db, Json::parse(R"({"model":"other"})"));
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.value["code"], "bad_response");
  EXPECT_NE(out.value["detail"].get<std::string>(), "");
  EXPECT_EQ(out.value.size(), 2u);
  ASSERT_TRUE(db->lock()->exec("PRAGMA query_only = 0"));
  EXPECT_EQ(stored(), before);
}

TEST_F(AiCommands, ModelsUseTheStoredConfiguration) {
  configure();
  provider.set_reply({200, "application/json", {R"({"data":[{"id":"z"},{"id":"a"}]})"}});
  Outcome out = models(http, *db);
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(out.value, Json::parse(R"(["a","z"])"));
  EXPECT_EQ(provider.seen().back().headers.at("authorization"), "Bearer sk-secret-42");

  provider.set_reply({401, "application/json", {R"({"error":"bad key"})"}});
  out = models(http, *db);
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.value.dump(), R"({"code":"key_invalid","detail":"{\"error\":\"bad key\"}"})");
}

TEST_F(AiCommands, ChatEmitsEachDeltaThenAnswers) {
  configure();
  provider.set_reply(
      {200,
       "text/event-stream",
       {delta_event("Hel"), delta_event("lo"), delta_event(" !"), "data: [DONE]\n\n"}});
  const Outcome out =
      chat_with(R"([{"role":"system","content":"s","name":"x"},{"role":"user","content":"hi"}])");
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(out.value["text"], "Hello !");
  EXPECT_EQ(out.value["model"], "m1");
  const auto log = platform.log();
  ASSERT_EQ(log.size(), 3u);
  const char* texts[] = {"Hel", "lo", " !"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(
        log[i].dump(),
        Json({{"event", "ai-delta"}, {"payload", {{"token", "t1"}, {"text", texts[i]}}}}).dump());
  }
  // Only role and content are passed on.
  EXPECT_EQ(Json::parse(provider.seen().back().body)["messages"],
            Json::parse(R"([{"role":"system","content":"s"},{"role":"user","content":"hi"}])"));
}

TEST_F(AiCommands, ChatErrorsAreEmittedOnceAndAnswered) {
  struct Case {
    const char* name;
    std::string model;  // stored
    ProviderReply reply;
    Json error;
  } cases[] = {
      {"role only",
       "m1",
       {200,
        "text/event-stream",
        {testing::sse(R"({"choices":[{"delta":{"role":"assistant"}}]})"), "data: [DONE]\n\n"}},
       {{"code", "empty_reply"}, {"detail", ""}}},
      {"no model", "", {}, {{"code", "no_model"}, {"detail", ""}}},
      {"rate limited",
       "m1",
       {429, "application/json", {R"({"error":"slow down"})"}},
       {{"code", "rate"}, {"detail", R"({"error":"slow down"})"}}},
  };
  for (const auto& c : cases) {
    SetUp();  // a fresh store per case
    configure(c.model);
    provider.set_reply(c.reply);
    const size_t before = platform.log().size();
    const Outcome out = chat_with(R"([{"role":"user","content":"hi"}])", " ");
    ASSERT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.value, c.error) << c.name;
    const auto log = platform.log();
    ASSERT_EQ(log.size(), before + 1) << c.name;
    EXPECT_EQ(log.back()["event"], "ai-error") << c.name;
    EXPECT_EQ(
        log.back()["payload"].dump(),
        Json({{"token", "t1"}, {"code", c.error["code"]}, {"detail", c.error["detail"]}}).dump())
        << c.name;
  }
}

TEST_F(AiCommands, TestPingsWithTheConfiguredModelAndEmitsNothing) {
  configure(" m-test ");
  provider.set_reply({200, "text/event-stream", {delta_event("pong")}});
  const Outcome out = test(http, *db);
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(out.value["text"], "pong");
  EXPECT_EQ(out.value["model"], "m-test");
  EXPECT_TRUE(platform.log().empty());
  EXPECT_EQ(provider.seen().back().body,
            R"({"model":"m-test","messages":[{"role":"user","content":"ping"}],"stream":true})");

  provider.set_reply({500, "text/plain", {"boom"}});
  const Outcome failed = test(http, *db);
  EXPECT_EQ(failed.value.dump(), R"({"code":"server","detail":"boom"})");
  EXPECT_TRUE(platform.log().empty());
}

TEST_F(AiCommands, TheKeyNeverLeavesExceptInTheAuthorizationHeader) {
  configure();
  std::vector<Json> replies;
  replies.push_back(config_get(*db).value);
  replies.push_back(config_set(*db, Json::parse(R"({"provider":"x"})")).value);
  for (int status : {200, 401, 500}) {
    provider.set_reply({status, "text/event-stream", {delta_event("ok")}});
    replies.push_back(models(http, *db).value);
    replies.push_back(chat_with(R"([{"role":"user","content":"hi"}])").value);
    replies.push_back(test(http, *db).value);
  }
  for (const auto& e : platform.log()) replies.push_back(e);
  for (const auto& r : replies) EXPECT_EQ(r.dump().find("sk-secret"), std::string::npos) << r;
  for (const auto& s : provider.seen()) {
    EXPECT_EQ(s.headers.at("authorization"), "Bearer sk-secret-42");
    EXPECT_EQ(s.body.find("sk-secret"), std::string::npos);
  }
}

TEST_F(AiCommands, AQuotedKeyIsMaskedInEveryDetail) {
  configure();
  // Where the 240 characters end in the middle of the key, no part of it may survive the cut.
  const std::string quoted = std::string(230, '.') + "sk-secret-42 was refused; again sk-secret-42";
  const std::string json_quoted = R"({"error":"key \"sk-secret-42\" invalid"})";
  struct Case {
    ProviderReply reply;
    std::string code;
  } cases[] = {
      {{401, "text/plain", {quoted}}, "key_invalid"},
      {{403, "application/json", {json_quoted}}, "key_invalid"},
      {{200, "application/json", {R"({"echo":"sk-secret-42"})"}}, "no_models"},
      {{200, "text/html", {"<p>sk-secret-42</p>"}}, "bad_response"},
  };
  for (const auto& c : cases) {
    provider.set_reply(c.reply);
    const Outcome got = models(http, *db);
    ASSERT_FALSE(got.ok);
    EXPECT_EQ(got.value["code"], c.code);
    const std::string detail = got.value["detail"];
    EXPECT_EQ(detail.find("sk-secret"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("sk-se"), std::string::npos) << detail;
    EXPECT_NE(detail.find("***"), std::string::npos) << detail;
  }
  provider.set_reply({401, "text/plain", {"bad key sk-secret-42"}});
  EXPECT_EQ(chat_with(R"([{"role":"user","content":"hi"}])").value["detail"], "bad key ***");
  EXPECT_EQ(platform.log().back()["payload"]["detail"], "bad key ***");  // the ai-error event
}

// --- through the host's command table ------------------------------------------------------

class AiThroughHost : public ::testing::Test {
 protected:
  AiThroughHost() : platform(dir.path()), host(platform, HostOptions{}) { host.setup(); }

  // Calls a command; the reply lands in the platform's log after the events it caused.
  void call(const std::string& name, const Json& args) {
    host.invoke(name, args, [this](Outcome o) {
      platform.push(Json{{"reply", o.ok ? "ok" : "err"}, {"value", o.value}});
    });
  }

  TempDir dir;
  RecordingPlatform platform;
  Host host;
  FakeProvider provider;
};

TEST_F(AiThroughHost, ConfigCommandsAnswerInsideTheCall) {
  call("ai_config_set", Json{{"cfg", {{"base_url", provider.base_url()}, {"api_key", "k"}}}});
  auto log = platform.log();  // no waiting: the reply is already there
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["value"]["has_key"], true);
  call("ai_config_get", Json::object());
  log = platform.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["value"]["base_url"], provider.base_url());
}

TEST_F(AiThroughHost, ChatRunsAsATaskAndEmitsBeforeItsReply) {
  call("ai_config_set", Json{{"cfg", {{"base_url", provider.base_url()}, {"api_key", "k"}}}});
  provider.set_reply({200, "text/event-stream", {delta_event("a"), delta_event("b")}});
  call("ai_chat", Json::parse(R"({"messages":[{"role":"user","content":"hi"}],"token":"tk",)"
                              R"("model":"m9"})"));
  const auto log = platform.wait_for(4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1]["payload"], Json::parse(R"({"token":"tk","text":"a"})"));
  EXPECT_EQ(log[2]["payload"], Json::parse(R"({"token":"tk","text":"b"})"));
  EXPECT_EQ(log[3]["reply"], "ok");
  EXPECT_EQ(log[3]["value"]["text"], "ab");
  EXPECT_EQ(log[3]["value"]["model"], "m9");
}

TEST_F(AiThroughHost, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  call("ai_config_set",
       Json{{"cfg", {{"base_url", provider.base_url()}, {"api_key", "k"}, {"model", "m"}}}});
  const char* bad[] = {
      R"({"messages":[{"role":"user","content":"hi"}]})",  // no token
      R"({"messages":[{"role":"user"}],"token":"t"})",     // no content
      R"({"messages":[{"role":"user","content":7}],"token":"t"})",
      R"({"messages":["hi"],"token":"t"})",
      R"({"messages":{"role":"user","content":"hi"},"token":"t"})",
      R"({"messages":[],"token":"t","model":3})",
  };
  for (const char* args : bad) call("ai_chat", Json::parse(args));
  call("ai_config_set", Json{{"cfg", "not an object"}});
  const auto log = platform.wait_for(1 + std::size(bad) + 1);
  ASSERT_EQ(log.size(), 1 + std::size(bad) + 1);
  for (size_t i = 1; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["reply"], "err") << log[i];
    EXPECT_TRUE(log[i]["value"].is_string()) << log[i];  // the bridge's error, not an AI error
  }
  EXPECT_TRUE(provider.seen().empty());
}

TEST_F(AiThroughHost, TheStoredConfigurationIsOutOfThePagesKeyValueReach) {
  call("ai_config_set", Json{{"cfg", {{"api_key", "sk-private"}}}});
  call("kv_get", Json{{"key", "ai_config"}});
  call("kv_set", Json{{"key", "ai_config"}, {"value", R"({"api_key":"sk-planted"})"}});
  call("kv_set", Json{{"key", "ai_configx"}, {"value", "v"}});  // only the one key is kept out
  const auto log = platform.log();
  ASSERT_EQ(log.size(), 4u);
  for (size_t i : {1, 2}) {
    EXPECT_EQ(log[i]["reply"], "err");
    EXPECT_EQ(log[i]["value"], kConfigKeyRefused);
  }
  EXPECT_EQ(log[3]["reply"], "ok");
  for (const auto& entry : log) EXPECT_EQ(entry.dump().find("sk-private"), std::string::npos);
  EXPECT_EQ(load_config(host.db()).api_key, "sk-private");
}

TEST_F(AiThroughHost, StalledStreamsLeaveWorkersForOtherTasks) {
  call("ai_config_set",
       Json{{"cfg", {{"base_url", provider.base_url()}, {"api_key", "k"}, {"model", "m"}}}});
  provider.set_reply({200, "text/event-stream", {delta_event("thinking")}, {}, true});
  const auto chat_args =
      Json::parse(R"({"messages":[{"role":"user","content":"hi"}],"token":"t"})");
  for (int i = 0; i < 4; ++i) call("ai_chat", chat_args);
  platform.wait_for(1 + 4);  // one delta from each stream: all four hold a worker now
  ASSERT_EQ(provider.seen().size(), 4u);

  provider.set_reply({200, "application/json", {R"({"data":[{"id":"m"}]})"}});
  call("ai_models", Json::object());
  const auto log = platform.wait_for(1 + 4 + 1);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log.back()["value"], Json::parse(R"(["m"])"));
  // The stalled streams end with the provider, before the host goes.
}

}  // namespace
}  // namespace vorn::ai
