#include "base/command_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/bridge_request.h"

namespace vorn {
namespace {

struct Recorder {
  std::vector<std::function<void()>> posted;
  int runs = 0;
  CommandTable table{[this](Lane, std::function<void()> job) { posted.push_back(std::move(job)); }};

  Outcome call(const std::string& name, const std::string& args_json) {
    Outcome got{false, "no reply"};
    int replies = 0;
    table.dispatch(name, Json::parse(args_json), [&](Outcome o) {
      got = std::move(o);
      ++replies;
    });
    for (auto& job : posted) job();
    posted.clear();
    EXPECT_LE(replies, 1);
    return got;
  }
};

class ArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace arg;
    rec.table.add<Str, Int, Bool>("typed", Lane::Inline, {"s", "n", "b"},
                                  [this](std::string s, int64_t n, bool b) {
                                    ++rec.runs;
                                    return reply_ok(Json{{"s", s}, {"n", n}, {"b", b}});
                                  });
    rec.table.add<OptStr, OptInt, OptBool>(
        "optional", Lane::Service, {"s", "n", "b"},
        [this](std::optional<std::string> s, std::optional<int64_t> n, std::optional<bool> b) {
          ++rec.runs;
          return reply_ok(Json{{"s", s.has_value()}, {"n", n.has_value()}, {"b", b.has_value()}});
        });
  }
  Recorder rec;
};

TEST_F(ArgsTest, ConvertsWellTypedArguments) {
  Outcome o = rec.call("typed", R"({"s":"x","n":-9223372036854775808,"b":false})");
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_EQ(o.value["n"].get<int64_t>(), INT64_MIN);
  EXPECT_EQ(
      rec.call("typed", R"({"s":"","n":9223372036854775807,"b":true})").value["n"].get<int64_t>(),
      INT64_MAX);
}

TEST_F(ArgsTest, RejectsBeforeTheBodyRunsAndNamesArgumentAndCommand) {
  struct Case {
    const char* args;
    const char* arg;
  } cases[] = {
      {R"({"n":1,"b":true})", "s"},                            // missing
      {R"({"s":null,"n":1,"b":true})", "s"},                   // null for a required string
      {R"({"s":5,"n":1,"b":true})", "s"},                      // wrong type
      {R"({"s":"x","n":1.0,"b":true})", "n"},                  // fraction
      {R"({"s":"x","n":1e3,"b":true})", "n"},                  // exponent
      {R"({"s":"x","n":9223372036854775808,"b":true})", "n"},  // above the signed range
      {R"({"s":"x","n":"1","b":true})", "n"},
      {R"({"s":"x","n":1,"b":1})", "b"},
  };
  for (const auto& c : cases) {
    Outcome o = rec.call("typed", c.args);
    ASSERT_FALSE(o.ok) << c.args;
    const std::string text = o.value.get<std::string>();
    EXPECT_NE(text.find(std::string("`") + c.arg + "`"), std::string::npos) << text;
    EXPECT_NE(text.find("`typed`"), std::string::npos) << text;
  }
  EXPECT_EQ(rec.runs, 0);
}

TEST_F(ArgsTest, NullAndAbsentAreBothNotGiven) {
  for (const char* args : {R"({})", R"({"s":null,"n":null,"b":null})"}) {
    Outcome o = rec.call("optional", args);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.value, (Json{{"s", false}, {"n", false}, {"b", false}})) << args;
  }
  Outcome o = rec.call("optional", R"({"s":"a","n":2,"b":false})");
  EXPECT_EQ(o.value, (Json{{"s", true}, {"n", true}, {"b", true}}));
  EXPECT_FALSE(rec.call("optional", R"({"n":2.5})").ok);
}

TEST_F(ArgsTest, UnknownCommandRunsNothing) {
  Outcome o = rec.call("Typed", R"({"s":"x","n":1,"b":true})");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(rec.runs, 0);
  EXPECT_TRUE(rec.posted.empty());
}

TEST_F(ArgsTest, TasksReplyOnlyWhenTheirJobRuns) {
  int replies = 0;
  rec.table.dispatch("optional", Json::object(), [&](Outcome) { ++replies; });
  EXPECT_EQ(replies, 0);
  ASSERT_EQ(rec.posted.size(), 1u);
  rec.posted.front()();
  EXPECT_EQ(replies, 1);
}

TEST(BridgeRequests, UnreadableRequestsAreRefusedUnderTheirIdWhenOneCanBeRead) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string text;
    Json id;  // the id the refusal is answered under; null when none could be read
    std::string error_start;
  } cases[] = {
      {R"({"id":7,"cmd":"kv_get","args":)" + deep + "}", 7, "invalid request: "},
      {R"({"cmd":"kv_get","id":"a-1","args":{"key":"\ud800"}})", "a-1", "invalid request: "},
      {R"({"id":3,"cmd":"kv_get","args":{"key":"open)", 3, "invalid request: "},
      {R"({"cmd":"kv_get","args":{}})", nullptr, "invalid request: `id` must be"},
      {R"({"id":[1],"cmd":"kv_get"})", nullptr, "invalid request: `id` must be"},
      {R"({"id":4,"cmd":12})", 4, "invalid request: `cmd` must be a string"},
      {R"([1,2])", nullptr, "invalid request: expected one JSON object"},
  };
  for (const auto& c : cases) {
    auto got = parse_bridge_request(c.text);
    const std::string label = c.text.substr(0, 60);
    ASSERT_FALSE(got.has_value()) << label;
    EXPECT_EQ(got.error().id, c.id) << label;
    EXPECT_TRUE(got.error().error.starts_with(c.error_start)) << label << ": " << got.error().error;
  }

  auto fine = parse_bridge_request(R"({"id":"x","cmd":"kv_get"})");
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->id, "x");
  EXPECT_EQ(fine->cmd, "kv_get");
  EXPECT_EQ(fine->args, Json::object());
}

}  // namespace
}  // namespace vorn
