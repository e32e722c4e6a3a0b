#include <gtest/gtest.h>

#include <regex>

#include "util.h"

namespace vorn {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  abc \n", "abc"},
      {"\r\nabc\r\n", "abc"},
      {"\u3000abc\u00a0", "abc"},        // ideographic and no-break space
      {"a b", "a b"},                   // inner space stays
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

}  // namespace
}  // namespace vorn
