#include <gtest/gtest.h>

#include <regex>

#include "base/expected.h"
#include "base/json.h"
#include "base/text.h"

namespace vorn {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  abc \n", "abc"},
      {"\r\nabc\r\n", "abc"},
      {"\u3000abc\u00a0", "abc"},  // ideographic and no-break space
      {"a b", "a b"},              // inner space stays
      {" \t\n ", ""},
      {"\xe4\xbd\xa0", "\xe4\xbd\xa0"},  // a CJK character is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Utf8, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain \xe4\xbd\xa0\xe5\xa5\xbd"));
  for (std::string bad : {"\xff", "\xc0\xaf", "\xe4\xbd", "\xed\xa0\x80", "ab\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(Rfc3339, UtcWithOffsetAndOptionalFraction) {
  const std::regex shape(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::regex_match(now_rfc3339(), shape)) << now_rfc3339();
}

TEST(Wire, InvalidUtf8IsReplacedNotThrown) {
  Json v = std::string("ok\xff");
  EXPECT_EQ(to_wire(v), "\"ok\xef\xbf\xbd\"");
}

std::string nested(size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonDepth, CountsBracketsOutsideStringsUpToTheLimit) {
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {"{\"a\":" + nested(kMaxJsonDepth - 1) + "}", true},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", false},
      // Brackets in strings, escaped quotes included, are text.
      {"[\"" + std::string(1000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(1000, '{') + "\"]", true},
      // Siblings do not add up; closers bring the count down.
      {"[" + nested(200) + "," + nested(200) + "]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_depth_within(c.text), c.within) << c.text.substr(0, 40);
}

TEST(JsonDepth, ADeepBombIsRefusedNotParsed) {
  // Deep enough to exhaust the stack of any recursive walk of the parsed value.
  const std::string bomb = "{\"type\":\"typing\",\"data\":" + nested(100000) + "}";
  EXPECT_TRUE(read_json(bomb).is_discarded());
  EXPECT_TRUE(read_json<nlohmann::json>(bomb).is_discarded());
  auto why = read_json_or_error(bomb);
  ASSERT_FALSE(why.has_value());
  EXPECT_EQ(why.error(), kTooDeep);
  // At the limit the value is read and can be copied and written out.
  Json deepest = read_json(nested(kMaxJsonDepth));
  ASSERT_FALSE(deepest.is_discarded());
  Json copy = deepest;
  EXPECT_EQ(to_wire(copy), nested(kMaxJsonDepth));
}

}  // namespace
}  // namespace vorn
