// The AI client on the wire, against an in-process provider.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ai/client.h"
#include "ai/fake_provider.h"

namespace vorn::ai {
namespace {

using testing::delta_event;
using testing::FakeProvider;
using testing::ProviderReply;
using testing::sse;

class AiWire : public ::testing::Test {
 protected:
  Config cfg() const { return {"custom", provider.base_url() + "/", "  sk-test  ", " m1 "}; }
  FakeProvider provider;
  http::Client http{std::nullopt};
};

// --- model list ----------------------------------------------------------------------------

TEST_F(AiWire, ModelListRequestCarriesOnlyTheKeyAndAgent) {
  provider.set_reply({200, "application/json", {R"({"data":[{"id":"m"}]})"}});
  ASSERT_TRUE(list_models(http, cfg()).has_value());
  const auto seen = provider.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/models");
  EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer sk-test");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Vorn/1.4 (AI)");
  EXPECT_EQ(seen[0].headers.count("content-type"), 0u);
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(AiWire, ModelListAnswers) {
  const std::string html = "<!doctype html><html><body>Welcome</body></html>";
  struct Case {
    const char* name;
    ProviderReply reply;
    std::vector<std::string> ids;  // when it succeeds
    Error error;                   // otherwise
  } cases[] = {
      {"sorted, without duplicates, empty or missing ids",
       {200,
        "application/json",
        {R"({"object":"list","data":[{"id":"b"},{"id":"a"},{"id":"b"},{"id":""},)",
         R"({"object":"model"},{"id":7},"c"]})"}},
       {"a", "b"},
       {}},
      {"no data",
       {200, "application/json", {R"({"object":"list"})"}},
       {},
       {"no_models", R"({"object":"list"})"}},
      {"data not a list",
       {200, "application/json", {R"({"data":{"id":"a"}})"}},
       {},
       {"no_models", R"({"data":{"id":"a"}})"}},
      {"an HTML page with 200", {200, "text/html", {html}}, {}, {"bad_response", html}},
      {"an empty 200 answer", {200, "application/json", {}}, {}, {"bad_response", ""}},
      {"401",
       {401, "application/json", {R"({"error":"invalid key"})"}},
       {},
       {"key_invalid", R"({"error":"invalid key"})"}},
      {"403", {403, "text/plain", {"forbidden"}}, {}, {"key_invalid", "forbidden"}},
      {"404", {404, "text/plain", {"no such path"}}, {}, {"not_found", "no such path"}},
      {"204", {204, "text/plain", {}}, {}, {"http", ""}},
      {"429", {429, "text/plain", {"slow down"}}, {}, {"rate", "slow down"}},
      {"502", {502, "text/plain", {"bad gateway"}}, {}, {"server", "bad gateway"}},
  };
  for (const auto& c : cases) {
    provider.set_reply(c.reply);
    auto got = list_models(http, cfg());
    if (c.ids.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().code;
      EXPECT_EQ(*got, c.ids) << c.name;
    }
  }
}

TEST_F(AiWire, RefusalDetailIsCutByCharacters) {
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "错";  // 6,000 bytes, more than is ever read
  provider.set_reply({500, "text/plain; charset=utf-8", {body}});
  auto got = list_models(http, cfg());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code, "server");
  EXPECT_EQ(got.error().detail, body.substr(0, 240 * 3));
}

TEST_F(AiWire, NoKeyMeansNoRequest) {
  Config c = cfg();
  c.api_key = " \t ";
  auto models = list_models(http, c);
  ASSERT_FALSE(models.has_value());
  EXPECT_EQ(models.error(), (Error{"no_key", ""}));
  auto chat = stream_completion(http, c, {{"user", "hi"}}, std::nullopt);
  ASSERT_FALSE(chat.has_value());
  EXPECT_EQ(chat.error(), (Error{"no_key", ""}));
  EXPECT_TRUE(provider.seen().empty());
}

TEST_F(AiWire, UnreachableProviderIsANetworkError) {
  Config c = cfg();
  {
    FakeProvider gone;
    c.base_url = gone.base_url();
  }  // nothing listens there any more
  auto got = list_models(http, c);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code, "network");
  EXPECT_FALSE(got.error().detail.empty());
  EXPECT_EQ(got.error().detail.find("sk-test"), std::string::npos);
}

TEST_F(AiWire, OnlyHttpAndHttpsAreFetched) {
  Config c = cfg();
  c.base_url = "file:///etc";
  auto got = list_models(http, c);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code, "network");
}

TEST_F(AiWire, KeyThatWouldSplitTheHeaderIsNotSent) {
  Config c = cfg();
  c.api_key = "sk-a\r\nX-Injected: 1";
  auto got = list_models(http, c);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code, "network");
  EXPECT_EQ(got.error().detail.find("sk-a"), std::string::npos);
  EXPECT_TRUE(provider.seen().empty());
}

// --- streamed completion -------------------------------------------------------------------

TEST_F(AiWire, CompletionRequestHasModelMessagesAndStreamOnly) {
  provider.set_reply({200, "text/event-stream", {delta_event("ok"), "data: [DONE]\n\n"}});
  auto got = stream_completion(http, cfg(), {{"system", "be brief"}, {"user", "hi \"you\""}},
                               std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().code;
  const auto seen = provider.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer sk-test");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Vorn/1.4 (AI)");
  EXPECT_EQ(seen[0].headers.count("expect"), 0u);
  EXPECT_EQ(seen[0].body, R"({"model":"m1","messages":[{"role":"system","content":"be brief"},)"
                          R"({"role":"user","content":"hi \"you\""}],"stream":true})");
}

TEST_F(AiWire, DeltasArriveOneByOneAndJoinUntrimmed) {
  provider.set_reply({200,
                      "text/event-stream",
                      {": hello\n\n", delta_event("Hel"), delta_event("lo"), delta_event(" !"),
                       "data: [DONE]\n\n"}});
  std::vector<std::string> deltas;
  auto got = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt,
                               [&deltas](std::string_view d) { deltas.emplace_back(d); });
  ASSERT_TRUE(got.has_value()) << got.error().code;
  EXPECT_EQ(deltas, (std::vector<std::string>{"Hel", "lo", " !"}));
  EXPECT_EQ(got->to_json().dump(),
            R"({"text":"Hello !","model":"m1","usage":{"prompt_tokens":0,"completion_tokens":0,)"
            R"("total_tokens":0},"ms":)" +
                std::to_string(got->ms) + "}");
}

TEST_F(AiWire, CharacterSplitBetweenNetworkChunksStaysWhole) {
  const std::string event = delta_event("中文");
  const size_t cut = event.find("中") + 1;  // inside the first character's three bytes
  provider.set_reply({200,
                      "text/event-stream",
                      {event.substr(0, cut), event.substr(cut), delta_event("!")},
                      std::chrono::milliseconds(30)});
  std::vector<std::string> deltas;
  auto got = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt,
                               [&deltas](std::string_view d) { deltas.emplace_back(d); });
  ASSERT_TRUE(got.has_value()) << got.error().code;
  EXPECT_EQ(deltas, (std::vector<std::string>{"中文", "!"}));
  EXPECT_EQ(got->text, "中文!");
}

TEST_F(AiWire, UsageFromTheLastEventWithComputedTotal) {
  provider.set_reply({200,
                      "text/event-stream",
                      {delta_event("x"),
                       sse(R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":5}})"),
                       "data: [DONE]\n\n"}});
  auto got = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().code;
  EXPECT_EQ(got->usage, (Usage{10, 5, 15}));
}

TEST_F(AiWire, StreamsWithoutTextAreEmptyReplies) {
  const std::vector<std::vector<std::string>> streams = {
      {sse(R"({"choices":[{"delta":{"role":"assistant","content":""}}]})"), "data: [DONE]\n\n"},
      {delta_event("  \n\t")},
      {sse(R"({"choices":[],"usage":{"prompt_tokens":3}})"), "data: not json\n\n"},
      {"data: " + std::string(R"({"choices":[{"delta":{"content":"cut off"}}]})")},  // no break
      {},
  };
  for (const auto& chunks : streams) {
    provider.set_reply({200, "text/event-stream", chunks});
    auto got = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt);
    ASSERT_FALSE(got.has_value()) << ::testing::PrintToString(chunks);
    EXPECT_EQ(got.error(), (Error{"empty_reply", ""}));
  }
}

TEST_F(AiWire, ModelArgumentOverridesWhenNotBlank) {
  struct Case {
    std::optional<std::string> arg;
    const char* stored;
    const char* sent;  // nullptr: "no_model" and nothing sent
  } cases[] = {
      {" gpt-x ", "m1", "gpt-x"}, {"   ", "m1", "m1"},         {std::nullopt, " m1 ", "m1"},
      {"", "  ", nullptr},        {std::nullopt, "", nullptr},
  };
  provider.set_reply({200, "text/event-stream", {delta_event("ok")}});
  for (const auto& c : cases) {
    Config conf = cfg();
    conf.model = c.stored;
    const size_t before = provider.seen().size();
    auto got = stream_completion(http, conf, {{"user", "hi"}}, c.arg);
    if (c.sent == nullptr) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), (Error{"no_model", ""}));
      EXPECT_EQ(provider.seen().size(), before);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().code;
    EXPECT_EQ(got->model, c.sent);
    EXPECT_EQ(Json::parse(provider.seen().back().body)["model"], c.sent);
  }
}

TEST_F(AiWire, RefusedCompletionQuotesTheProvider) {
  const std::string body = R"({"error":{"message":"Rate limit reached","type":"requests"}})";
  provider.set_reply({429, "application/json", {body}});
  std::vector<std::string> deltas;
  auto got = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt,
                               [&deltas](std::string_view d) { deltas.emplace_back(d); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (Error{"rate", body}));
  EXPECT_TRUE(deltas.empty());  // a refusal's body is never read as a stream
}

// Provider answers that would make the host hold without end, or nest without end, fail.
TEST_F(AiWire, OversizedAndOverNestedAnswersFail) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  provider.set_reply({200, "application/json", {R"({"data":)" + deep + "}"}});
  auto list = list_models(http, cfg());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().code, "bad_response");

  // A deep event is skipped like any unreadable one; the stream goes on.
  provider.set_reply(
      {200,
       "text/event-stream",
       {sse(R"({"choices":[{"delta":{"content":)" + deep + "}}]}"), delta_event("ok")}});
  auto chat = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt);
  ASSERT_TRUE(chat.has_value()) << chat.error().code;
  EXPECT_EQ(chat->text, "ok");

  // A model list that opens an array and never closes it, past its cap.
  const std::string mib(size_t{1} << 20, ' ');
  std::vector<std::string> endless{R"({"data":[)"};
  for (size_t i = 0; i <= kMaxListBytes >> 20; ++i) endless.push_back(mib);
  provider.set_reply({200, "application/json", endless, std::chrono::milliseconds(0)});
  list = list_models(http, cfg());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), (Error{"network", "the answer is larger than 4 MiB"}));

  // An event-stream line that never ends.
  std::vector<std::string> line{"data: {\"choices\":[{\"delta\":{\"content\":\""};
  for (size_t i = 0; i <= kMaxLineBytes >> 20; ++i)
    line.push_back(std::string(size_t{1} << 20, 'x'));
  provider.set_reply({200, "text/event-stream", line, std::chrono::milliseconds(0)});
  chat = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt);
  ASSERT_FALSE(chat.has_value());
  EXPECT_EQ(chat.error(), (Error{"network", "an event-stream line is longer than 1 MiB"}));
}

TEST_F(AiWire, StallPastTheTimeLimitIsANetworkError) {
  provider.set_reply({200, "text/event-stream", {delta_event("partial")}, {}, true});
  std::vector<std::string> deltas;
  Limits limits;
  limits.total = std::chrono::milliseconds(600);
  auto got = stream_completion(
      http, cfg(), {{"user", "hi"}}, std::nullopt,
      [&deltas](std::string_view d) { deltas.emplace_back(d); }, limits);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code, "network");
  EXPECT_FALSE(got.error().detail.empty());
  EXPECT_EQ(deltas, std::vector<std::string>{"partial"});
}

TEST_F(AiWire, ElapsedTimeCoversTheWholeStream) {
  provider.set_reply({200,
                      "text/event-stream",
                      {delta_event("a"), delta_event("b"), delta_event("c")},
                      std::chrono::milliseconds(80)});
  auto got = stream_completion(http, cfg(), {{"user", "hi"}}, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().code;
  EXPECT_GE(got->ms, 160);  // at least the pauses between the chunks
}

}  // namespace
}  // namespace vorn::ai
