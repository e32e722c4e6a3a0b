#pragma once

// Files linked into the executable: the web UI (generated from ui/dist at build time) and the
// program icons. Each is stored zlib-compressed and inflated when it is served.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::shell {

struct EmbeddedAsset {
  const char* path;       // "/index.html", "/assets/index-abc.js": absolute, '/'-separated
  const char* mime_type;  // Content-Type to serve it with
  const char* data;       // zlib stream
  size_t size;            // bytes in `data`
  size_t raw_size;        // bytes after inflating
};

// Entries are sorted by path (byte order) so lookups can bisect.
struct AssetTable {
  const EmbeddedAsset* items;
  size_t count;
};

// The web UI, written by vorn-embed into the build tree.
extern const AssetTable kUiAssets;
// The program icons ("/32x32.png", "/128x128.png", "/128x128@2x.png"), embedded from icons/*.png.
extern const AssetTable kIconAssets;

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);

// The original bytes, or nothing when the stored stream is damaged.
std::optional<std::string> inflate_asset(const EmbeddedAsset& asset);

}  // namespace vorn::shell
