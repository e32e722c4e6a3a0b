// The AI client's pure parts: base URL normalisation, the stored record, error details and the
// reading of a completion's event stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/client.h"

namespace vorn::ai {
namespace {

const std::string kDefault(kDefaultBaseUrl);

TEST(AiBaseUrl, TrimsWhiteSpaceAndEveryTrailingSlash) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"  https://llm.example/v1///  ", "https://llm.example/v1"},
      {"\u00a0\u3000https://llm.example/api/v1/\t\n", "https://llm.example/api/v1"},
      {"https://llm.example/v1", "https://llm.example/v1"},
      // Only slashes at the very end go; white space before them stays.
      {"https://llm.example/ /", "https://llm.example/ "},
      {"", kDefault},
      {" ///\u2003", kDefault},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_base_url(c.in), c.out) << c.in;
}

TEST(AiConfigRecord, StoredTextHasExactlyTheFourMembersInOrder) {
  const Config cfg{"deepseek", "https://api.deepseek.com", "sk-1", "deepseek-chat"};
  EXPECT_EQ(config_text(cfg),
            R"({"provider":"deepseek","base_url":"https://api.deepseek.com","api_key":"sk-1",)"
            R"("model":"deepseek-chat"})");
  const Config back = parse_config(config_text(cfg));
  EXPECT_EQ(back.provider, "deepseek");
  EXPECT_EQ(back.base_url, "https://api.deepseek.com");
  EXPECT_EQ(back.api_key, "sk-1");
  EXPECT_EQ(back.model, "deepseek-chat");
}

TEST(AiConfigRecord, AnythingButFourTextsReadsAsEmpty) {
  const char* unreadable[] = {
      "",
      "not json",
      "[]",
      R"({"provider":"x","base_url":"u","api_key":"k"})",            // a member missing
      R"({"provider":1,"base_url":"u","api_key":"k","model":"m"})",  // not a text
      R"({"provider":"x","base_url":null,"api_key":"k","model":"m"})",
  };
  for (const char* text : unreadable) {
    const Config cfg = parse_config(text);
    EXPECT_TRUE(cfg.provider.empty() && cfg.base_url.empty() && cfg.api_key.empty() &&
                cfg.model.empty())
        << text;
  }
  // Members we do not know are ignored rather than discarding the user's settings.
  EXPECT_EQ(
      parse_config(R"({"provider":"x","base_url":"u","api_key":"k","model":"m","v":2})").model,
      "m");
}

TEST(AiConfigRecord, PublicFormHidesTheKey) {
  EXPECT_EQ(public_config({}).dump(),
            R"({"provider":"","base_url":")" + kDefault + R"(","model":"","has_key":false})");
  const Json pub = public_config({"p", "https://h/v1/", "  sk-secret  ", "m"});
  EXPECT_EQ(pub.dump(), R"({"provider":"p","base_url":"https://h/v1","model":"m","has_key":true})");
  EXPECT_FALSE(public_config({"p", "", " \t ", "m"})["has_key"].get<bool>());
}

TEST(AiConfigRecord, SetRecordChangesOnlyGivenMembersAndCleansThem) {
  const Config stored{"openai", "https://h/v1", "sk-old", "gpt"};
  struct Case {
    const char* set;
    Config want;
  } cases[] = {
      {R"({})", stored},
      {R"({"provider":null,"base_url":null,"api_key":null,"model":null})", stored},
      {R"({"api_key":""})", {"openai", "https://h/v1", "", "gpt"}},
      {R"({"api_key":"   "})", {"openai", "https://h/v1", "", "gpt"}},
      {R"({"model":" gpt-4o "})", {"openai", "https://h/v1", "sk-old", "gpt-4o"}},
      {R"({"provider":" x ","api_key":"\tsk-new\n"})", {"x", "https://h/v1", "sk-new", "gpt"}},
      {R"({"base_url":" https://other/v1/// "})", {"openai", "https://other/v1", "sk-old", "gpt"}},
      {R"({"base_url":""})", {"openai", kDefault, "sk-old", "gpt"}},
  };
  for (const auto& c : cases) {
    auto got = apply_set(stored, Json::parse(c.set));
    ASSERT_TRUE(got.has_value()) << c.set;
    EXPECT_EQ(config_text(*got), config_text(c.want)) << c.set;
  }
  EXPECT_FALSE(apply_set(stored, Json::parse(R"({"model":5})")).has_value());
}

TEST(AiErrors, StatusCodesMapToTheirNames) {
  struct Case {
    long status;
    const char* code;
  } cases[] = {{401, "key_invalid"}, {403, "key_invalid"}, {404, "not_found"}, {408, "timeout"},
               {413, "too_large"},   {429, "rate"},        {204, "http"},      {201, "http"},
               {302, "http"},        {400, "http"},        {499, "http"},      {500, "server"},
               {503, "server"}};
  for (const auto& c : cases) EXPECT_EQ(status_code_name(c.status), c.code) << c.status;
}

TEST(AiErrors, DetailIsTheFirst240CharactersOfLossyText) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "中";
  std::string want;
  for (int i = 0; i < 240; ++i) want += "中";
  EXPECT_EQ(body_detail(chinese), want);  // characters, not bytes

  const std::string ascii(1000, 'x');
  EXPECT_EQ(body_detail(ascii), std::string(240, 'x'));
  EXPECT_EQ(body_detail("short"), "short");
  EXPECT_EQ(body_detail(""), "");

  // Each replacement counts as one character.
  std::string bad(300, '\xFF');
  std::string replaced;
  for (int i = 0; i < 240; ++i) replaced += "\uFFFD";
  EXPECT_EQ(body_detail(bad), replaced);
}

TEST(AiErrors, IllFormedUtf8IsReplacedPerMaximalSubpart) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {std::string("a\xFF") + "b", "a\uFFFDb"},
      {std::string("\xE4\xB8") + "x", "\uFFFDx"},  // a cut-off sequence is one replacement
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong lead byte
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\x80\xE4\xB8\xAD", "\uFFFD\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_lossy_utf8(out, c.in);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
  }
}

// --- the event stream ----------------------------------------------------------------------

struct StreamResult {
  std::vector<std::string> deltas;
  std::string text;
  Usage usage;
};

StreamResult read_stream(const std::vector<std::string>& chunks) {
  StreamResult r;
  CompletionStream stream([&r](std::string_view d) { r.deltas.emplace_back(d); });
  for (const auto& c : chunks) stream.feed(c);
  r.text = stream.text();
  r.usage = stream.usage();
  return r;
}

std::string choice(const std::string& first) { return R"({"choices":[)" + first + "]}"; }
std::string data(const std::string& payload) { return "data: " + payload + "\n"; }

TEST(AiEventStream, ReadsLinesAsProvidersWriteThem) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> deltas;
  } cases[] = {
      {"three deltas",
       {"data: " + choice(R"({"delta":{"content":"Hel"}})") + "\n\n",
        "data: " + choice(R"({"delta":{"content":"lo"}})") + "\n\n",
        "data: " + choice(R"({"delta":{"content":" !"}})") + "\n\ndata: [DONE]\n\n"},
       {"Hel", "lo", " !"}},
      {"no space after the colon, CRLF line ends",
       {"data:" + choice(R"({"delta":{"content":"a"}})") + "\r\n\r\n",
        "data:" + choice(R"({"delta":{"content":"b"}})") + "\r\n\r\ndata:[DONE]\r\n"},
       {"a", "b"}},
      {"other lines are skipped",
       {": keep-alive\n", "event: message\n", "id: 7\n", "\n", "data:\n", "data:   \n",
        "data: not json\n", "data: {\"choices\":\n",
        "   data: " + choice(R"({"text":"x"})") + "  \n",
        "DATA: " + choice(R"({"text":"y"})") + "\n"},
       {"x"}},
      {"fallbacks in order",
       {"data: " + choice(R"({"delta":{"content":""},"message":{"content":"m"},"text":"t"})") +
            "\n",
        "data: " + choice(R"({"delta":{"role":"assistant"},"text":"t"})") + "\n",
        "data: " + choice(R"({"delta":{"content":5},"message":{"content":"m2"}})") + "\n",
        std::string("data: ") + R"({"choices":[{"text":"second"},{"text":"no"}]})" + "\n"},
       {"m", "t", "m2", "second"}},
      {"nothing without a first choice",
       {data(R"({"choices":[]})"), data(R"({"choices":{"text":"x"}})"), data(R"({"text":"x"})"),
        data(R"(["x"])"), data(R"("x")"), data(R"({"choices":["x"]})")},
       {}},
      {"a last line without a break is dropped",
       {"data: " + choice(R"({"text":"kept"})") + "\n", "data: " + choice(R"({"text":"lost"})")},
       {"kept"}},
      {"white space in a delta is kept",
       {"data: " + choice(R"({"delta":{"content":"  two  spaces\n"}})") + "\n"},
       {"  two  spaces\n"}},
  };
  for (const auto& c : cases) {
    const StreamResult r = read_stream(c.chunks);
    EXPECT_EQ(r.deltas, c.deltas) << c.name;
    std::string joined;
    for (const auto& d : c.deltas) joined += d;
    EXPECT_EQ(r.text, joined) << c.name;
  }
}

TEST(AiEventStream, UsageWithComputedTotal) {
  struct Case {
    const char* name;
    std::vector<std::string> usages;  // one event each
    Usage want;
  } cases[] = {
      {"none", {}, {0, 0, 0}},
      {"no total", {R"({"prompt_tokens":10,"completion_tokens":5})"}, {10, 5, 15}},
      {"given total",
       {R"({"prompt_tokens":10,"completion_tokens":5,"total_tokens":20})"},
       {10, 5, 20}},
      {"zero total is computed",
       {R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":0})"},
       {1, 2, 3}},
      {"unusable counts are 0",
       {R"({"prompt_tokens":-3,"completion_tokens":2.5,"total_tokens":"9"})"},
       {0, 0, 0}},
      {"a later empty usage keeps the earlier",
       {R"({"prompt_tokens":4,"completion_tokens":1})", R"({"prompt_tokens":0})", "null"},
       {4, 1, 5}},
      {"a later usage replaces",
       {R"({"prompt_tokens":4})", R"({"completion_tokens":7})"},
       {0, 7, 7}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> chunks;
    for (const auto& u : c.usages) {
      chunks.push_back(R"(data: {"choices":[{"delta":{"content":"x"}}],"usage":)" + u + "}\n");
    }
    EXPECT_EQ(read_stream(chunks).usage, c.want) << c.name;
  }
}

TEST(AiEventStream, ASplitAnywhereReadsTheSame) {
  const std::string body =
      "data: " + choice(R"({"delta":{"content":"中文"}})") + "\r\n\r\n" +
      "data:" + choice(R"({"delta":{"content":"😀 ok"}})") + "\n" + ": ping\n" +
      "data: " + R"({"choices":[{"delta":{}}],"usage":{"prompt_tokens":2,"completion_tokens":3}})" +
      "\ndata: [DONE]\n";
  const StreamResult whole = read_stream({body});
  ASSERT_EQ(whole.deltas, (std::vector<std::string>{"中文", "😀 ok"}));
  ASSERT_EQ(whole.usage, (Usage{2, 3, 5}));
  for (size_t i = 0; i <= body.size(); ++i) {
    for (size_t j = i; j <= body.size(); j += 7) {
      const StreamResult r =
          read_stream({body.substr(0, i), body.substr(i, j - i), body.substr(j)});
      ASSERT_EQ(r.deltas, whole.deltas) << "split at " << i << " and " << j;
      ASSERT_EQ(r.usage, whole.usage) << "split at " << i << " and " << j;
    }
  }
}

TEST(AiEventStream, EachDeltaLeavesAsSoonAsItsLineIsComplete) {
  std::vector<std::string> deltas;
  CompletionStream stream([&deltas](std::string_view d) { deltas.emplace_back(d); });
  stream.feed("data: " + choice(R"({"delta":{"content":"a"}})"));
  EXPECT_TRUE(deltas.empty());
  stream.feed("\ndata: " + choice(R"({"delta":{"content":"b"}})") + "\n" + "data: {");
  EXPECT_EQ(deltas, (std::vector<std::string>{"a", "b"}));
}

TEST(AiEventStream, InvalidBytesBecomeReplacementCharacters) {
  const StreamResult r = read_stream({"data: {\"choices\":[{\"text\":\"a\xFF", "b\xE4\xB8\"}]}\n"});
  EXPECT_EQ(r.deltas, (std::vector<std::string>{"a\uFFFDb\uFFFD"}));
}

}  // namespace
}  // namespace vorn::ai
