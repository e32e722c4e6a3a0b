// Version order, manifest reading and minisign verification, without any network.

#include <gtest/gtest.h>

#include "update/update.h"
#include "update/update_test_support.h"

namespace vorn::update {
namespace {

using update_testing::b64;
using update_testing::comment;
using update_testing::for_this_build;
using update_testing::legacy;
using update_testing::repo_file;
using update_testing::TestKey;
using update_testing::with_key_id;

int order(const char* a, const char* b) {
  auto va = parse_semver(a), vb = parse_semver(b);
  EXPECT_TRUE(va && vb) << a << " / " << b;
  return va && vb ? compare(*va, *vb) : 99;
}

TEST(UpdateSemver, OrdersAsSemanticVersioning) {
  // Each is below the next: the ladder of the semantic versioning text, plus numeric fields.
  const char* ladder[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                          "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                          "1.0.0-rc.1",  "1.0.0",         "1.4.0-rc.1",
                          "1.4.0",       "1.4.1",         "1.9.0",
                          "1.10.0",      "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ladder); ++i) {
    EXPECT_LT(order(ladder[i], ladder[i + 1]), 0) << ladder[i] << " < " << ladder[i + 1];
    EXPECT_GT(order(ladder[i + 1], ladder[i]), 0) << ladder[i + 1] << " > " << ladder[i];
  }
  EXPECT_EQ(order("1.4.0+build.7", "1.4.0"), 0);  // build metadata has no precedence
  EXPECT_EQ(order("v1.4.0", "1.4.0"), 0);
  EXPECT_EQ(order("1.0.0-rc.1+x", "1.0.0-rc.1"), 0);
}

TEST(UpdateSemver, RejectsMalformedText) {
  for (const char* bad :
       {"", "1.4", "1.4.0.1", "01.4.0", "1.04.0", "1.4.x", "-1.4.0", "1.4.0-", "1.4.0-01",
        "1.4.0-a..b", "1.4.0+", "1.4.0+a_b", " 1.4.0", "1.4.0 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << '"' << bad << '"';
  }
}

struct ManifestCase {
  const char* name;
  const char* body;
  std::optional<Offer> offer;  // nullopt: nothing newer
};

TEST(UpdateManifest, OffersOnlyNewerVersionsWithTheirDownload) {
  const ManifestCase cases[] = {
      {"same version", R"({"version":"1.4.0","url":"https://x/p","signature":"s"})", std::nullopt},
      {"same version, no download", R"({"version":"1.4.0"})", std::nullopt},
      {"same with build metadata", R"({"version":"1.4.0+g7"})", std::nullopt},
      {"pre-release of the running one", R"({"version":"1.4.0-rc.2"})", std::nullopt},
      {"older", R"({"version":"1.3.9"})", std::nullopt},
      {"platform entry wins",
       R"({"version":"1.5.0","notes":"n","platforms":{
            "@other":{"url":"https://x/win","signature":"w"},
            "@this":{"url":"https://x/lin","signature":"l"}},
          "url":"https://x/top","signature":"t"})",
       Offer{"1.5.0", "n", "https://x/lin", "l"}},
      {"top level when the target is not listed",
       R"({"version":"1.4.1-beta.1","platforms":{"@other":{"url":"https://x/w","signature":"w"}},
          "url":"http://127.0.0.1:1/top","signature":"t"})",
       Offer{"1.4.1-beta.1", "", "http://127.0.0.1:1/top", "t"}},
      {"leading v, notes null",
       R"({"version":"v2.0.0","notes":null,"url":"https://x/p","signature":"s"})",
       Offer{"2.0.0", "", "https://x/p", "s"}},
  };
  for (const auto& c : cases) {
    auto got = read_manifest(for_this_build(c.body), "1.4.0");
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    ASSERT_EQ(got->has_value(), c.offer.has_value()) << c.name;
    if (!c.offer) continue;
    EXPECT_EQ((*got)->version, c.offer->version) << c.name;
    EXPECT_EQ((*got)->notes, c.offer->notes) << c.name;
    EXPECT_EQ((*got)->url, c.offer->url) << c.name;
    EXPECT_EQ((*got)->signature, c.offer->signature) << c.name;
  }
}

TEST(UpdateManifest, UnusableManifestsFailWithTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"<html>", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {R"({"notes":"x"})", "`version` is missing"},
      {R"({"version":150})", "`version` is missing or not a string"},
      {R"({"version":"1.5"})", "\"1.5\" is not a semantic version"},
      {R"({"version":"1.5.0","platforms":{"@other":{"url":"https://x","signature":"s"}}})",
       "no download for @this"},
      {R"({"version":"1.5.0","url":"/updates/vorn","signature":"s"})", "not an absolute http(s)"},
      {R"({"version":"1.5.0","url":"file:///etc/passwd","signature":"s"})",
       "not an absolute http(s)"},
      {R"({"version":"1.5.0","url":"https://x/p"})", "`signature` is missing"},
  };
  for (const auto& [body, why] : cases) {
    auto got = read_manifest(for_this_build(body), "1.4.0");
    ASSERT_FALSE(got) << body;
    EXPECT_NE(got.error().find(for_this_build(why)), std::string::npos)
        << body << " -> " << got.error();
    EXPECT_EQ(got.error().rfind("update manifest: ", 0), 0u) << got.error();
  }
}

// Signatures made by the minisign tool with the repository's test key: the real file format.
TEST(UpdateSignature, VerifiesMinisignFilesOfBothAlgorithms) {
  auto key = parse_public_key(b64(repo_file("tests/fixtures/update-key/vorn-test.pub")));
  ASSERT_TRUE(key) << key.error();
  const std::string package = repo_file("tests/fixtures/update/vorn-1.5.0-linux-x86_64");
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    const std::string text = repo_file(std::string("tests/fixtures/update/") + name);
    auto sig = parse_signature(text);
    ASSERT_TRUE(sig) << name << ": " << sig.error();
    EXPECT_EQ(sig->prehashed, std::string(name) == "prehashed.minisig");
    EXPECT_EQ(sig->trusted_comment, "version:1.5.0 file:vorn-1.5.0-linux-x86_64");
    EXPECT_TRUE(verify(*key, *sig, package)) << name;

    const Offer offer{"1.5.0", "", "https://x/p", b64(text)};
    EXPECT_TRUE(check_package(*key, offer, package)) << name;
    std::string flipped = package;
    flipped[flipped.size() / 2] ^= 0x01;
    EXPECT_FALSE(check_package(*key, offer, flipped)) << name;
  }
}

TEST(UpdateSignature, RefusesEveryForgery) {
  const TestKey trusted("\x11\x22\x33\x44\x55\x66\x77\x88");
  const TestKey same_id_other_key("\x11\x22\x33\x44\x55\x66\x77\x88");
  const TestKey other("\x99\x22\x33\x44\x55\x66\x77\x88");
  auto key = parse_public_key(trusted.pub_option());
  ASSERT_TRUE(key) << key.error();
  const std::string package(300000, 'p');

  auto edit_comment = [&](std::string text) {
    const size_t at = text.find("version:1.5.0");
    return text.replace(at, 13, "version:1.6.0");
  };
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    const char* why;  // nullptr: accepted
  };
  const Case cases[] = {
      {"prehashed", trusted.sign(package), package, nullptr},
      {"legacy", trusted.sign(package, legacy()), package, nullptr},
      {"version among other fields", trusted.sign(package, comment("file:v version:1.5.0")),
       package, nullptr},
      {"another key", other.sign(package), package, "made with key 8877665544332299"},
      {"another key posing under the trusted id", same_id_other_key.sign(package), package,
       "does not match its signature"},
      {"wrong key id", trusted.sign(package, with_key_id(std::string(8, 'k'))), package,
       "made with key"},
      {"flipped byte", trusted.sign(package), package.substr(0, 1000) + 'q' + package.substr(1001),
       "does not match its signature"},
      {"truncated", trusted.sign(package), package.substr(0, package.size() - 1),
       "does not match its signature"},
      {"truncated, legacy", trusted.sign(package, legacy()), package.substr(0, 4096),
       "does not match its signature"},
      {"edited trusted comment", edit_comment(trusted.sign(package)), package,
       "trusted comment does not match"},
      {"algorithm switched",
       [&] {
         std::string text = trusted.sign(package, legacy());
         auto raw = b64("ED");  // "RUQ=": only the first two Base64 characters differ
         const size_t line = text.find('\n') + 1;
         return text.replace(line, 2, raw.substr(0, 2));
       }(),
       package, "does not match its signature"},
      {"signed for another version", trusted.sign(package, comment("version:1.4.9")), package,
       "the signed package is not version 1.5.0"},
      {"version only as a prefix", trusted.sign(package, comment("version:1.5.0-rc.1")), package,
       "not version 1.5.0"},
  };
  for (const auto& c : cases) {
    const Offer offer{"1.5.0", "", "https://x/p", b64(c.signature)};
    auto st = check_package(*key, offer, c.data);
    if (c.why == nullptr) {
      EXPECT_TRUE(st) << c.name << ": " << st.error();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_NE(st.error().find(c.why), std::string::npos) << c.name << " -> " << st.error();
    }
  }
}

TEST(UpdateSignature, MalformedFilesAndKeysAreRefused) {
  const TestKey k("12345678");
  const std::string good = k.sign("data");
  const std::pair<std::string, const char*> sigs[] = {
      {"", "not a minisign signature file"},
      {good.substr(0, good.rfind("trusted comment")), "not a minisign signature file"},
      {"comment\n" + good.substr(good.find('\n') + 1), "not a minisign signature file"},
      {"untrusted comment: x\nRWQ=\ntrusted comment: x\nAAAA\n", "malformed signature line"},
      {"untrusted comment: x\n" + b64("Xx" + std::string(72, 'a')) + "\ntrusted comment: x\nAAAA\n",
       "unsupported signature algorithm"},
      {"untrusted comment: x\n" + b64("Ed" + std::string(72, 'a')) + "\ntrusted comment: x\nAAAA\n",
       "malformed global signature"},
  };
  for (const auto& [text, why] : sigs) {
    auto sig = parse_signature(text);
    ASSERT_FALSE(sig) << text;
    EXPECT_NE(sig.error().find(why), std::string::npos) << sig.error();
  }
  // Windows line endings survive a round trip through some release tooling.
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_signature(crlf));

  for (const std::string& opt :
       {std::string("not base64!"), b64("untrusted comment: x\n"),
        b64("untrusted comment: x\n" + b64("Ed" + std::string(8, 'i')) + "\n")}) {
    EXPECT_FALSE(parse_public_key(opt)) << opt;
  }
}

}  // namespace
}  // namespace vorn::update
