// The asset embedder and the lookup that serves its output: a sample folder goes through the
// real vorn-embed at build time, and every file must come back byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app_files.h"
#include "assets.h"

namespace {

namespace fs = std::filesystem;
using vorn::shell::find_asset;
using vorn::shell::inflate_asset;
using vorn::shell::kUiAssets;

const fs::path kSample = VORN_EMBED_SAMPLE_DIR;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedAssets, EveryFileComesBackExactlyWithItsType) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/sub/app.js", "text/javascript; charset=utf-8"},
      {"/sub/style.css", "text/css; charset=utf-8"},
      {"/empty.txt", "text/plain; charset=utf-8"},
      {"/data.bin", "application/octet-stream"},
      {"/odd name.svg", "image/svg+xml"},
  };
  ASSERT_EQ(kUiAssets.count, std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto* asset = find_asset(kUiAssets, c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->mime_type, c.mime);
    const auto bytes = inflate_asset(*asset);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, read_file(kSample / std::string(c.path).substr(1)));
  }
}

TEST(EmbeddedAssets, LookupNeedsTheExactPath) {
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/sub", "/sub/", "/sub/app.j",
                           "/index.html/", "/zzz"}) {
    EXPECT_EQ(find_asset(kUiAssets, path), nullptr) << path;
  }
}

TEST(EmbeddedAssets, DamagedStreamIsReportedNotServed) {
  const auto* asset = find_asset(kUiAssets, "/data.bin");
  ASSERT_NE(asset, nullptr);
  std::string broken(asset->data, asset->size);
  broken[broken.size() / 2] ^= 0x5a;
  vorn::shell::EmbeddedAsset copy = *asset;
  copy.data = broken.data();
  EXPECT_FALSE(inflate_asset(copy).has_value());
  copy = *asset;
  copy.raw_size += 1;  // a size that does not match the stream
  EXPECT_FALSE(inflate_asset(copy).has_value());
}

// The app scheme's answers: refusals by status, files with their type, and the start page that
// waits for the host's answers only while it may, and comes with them once they are there.
TEST(AppFiles, StatusesAndTheStartPagesWait) {
  int asked = 0;
  const std::function<std::optional<vorn::Json>()> none = [&asked] {
    ++asked;
    return std::nullopt;
  };
  const std::function<std::optional<vorn::Json>()> given = [] { return vorn::Json::object(); };
  const std::function<std::optional<std::string>()> no_picture;

  EXPECT_EQ(vorn::shell::app_file("vorn://localhost/%zz", none, no_picture, true).status, 400);
  EXPECT_EQ(vorn::shell::app_file("vorn://localhost/missing.js", none, no_picture, true).status,
            404);
  const auto script = vorn::shell::app_file("vorn://localhost/sub/app.js", none, no_picture, true);
  EXPECT_EQ(script.status, 200);
  EXPECT_FALSE(script.waits);
  EXPECT_EQ(script.mime_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.bytes, read_file(kSample / "sub/app.js"));
  EXPECT_EQ(asked, 0);  // only the start page asks for the answers

  const auto waiting = vorn::shell::app_file("vorn://localhost/", none, no_picture, true);
  EXPECT_TRUE(waiting.waits);
  EXPECT_EQ(asked, 1);
  const auto as_is = vorn::shell::app_file("vorn://localhost/index.html", none, no_picture, false);
  EXPECT_FALSE(as_is.waits);
  EXPECT_EQ(as_is.bytes, read_file(kSample / "index.html"));
  const auto answered =
      vorn::shell::app_file("vorn://localhost/index.html", given, no_picture, true);
  EXPECT_FALSE(answered.waits);
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.mime_type, "text/html; charset=utf-8");
  EXPECT_NE(answered.bytes.find(R"(<script id="vorn-start" type="application/json">)"),
            std::string::npos);
}

}  // namespace
