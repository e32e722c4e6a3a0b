// The asset embedder and the lookup that serves its output: a sample folder goes through the
// real vorn-embed at build time, and every file must come back byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace
