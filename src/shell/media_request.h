#pragma once

// The asset protocol's rules, kept free of GTK so they can be tested on their own.
// "asset://localhost/" + a percent-encoded absolute path names a file; only regular files inside
// a per-user media folder ("media-" + uid directly under the app data folder) are served.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::shell {

// Percent-decodes `text`; nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The absolute file path an asset address names, or nothing when it names none.
// Both "asset://localhost/%2Fhome%2Fu%2Fa.png" and "asset://localhost//home/u/a.png" work.
std::optional<std::filesystem::path> asset_uri_to_path(std::string_view uri);

struct MediaLookup {
  int status;                  // 200, or the HTTP status to refuse with (400, 403, 404)
  std::filesystem::path file;  // the resolved file when status is 200
  uintmax_t size = 0;
};

// Resolves the address against the app data folder: symbolic links and ".." are resolved
// first, so a path that only looks as if it were inside a media folder is refused.
MediaLookup lookup_media_file(std::string_view uri, const Expected<std::filesystem::path>& app_dir);

struct ByteRange {
  enum Kind { Whole, Partial, Unsatisfiable } kind = Whole;
  uint64_t first = 0;  // inclusive
  uint64_t last = 0;   // inclusive
};

// Reads a "Range" request header for a resource of `size` bytes. Only a single "bytes=" range is
// honoured; anything else means the whole resource, as a server may always answer with it.
ByteRange parse_range(std::string_view header, uint64_t size);

}  // namespace vorn::shell
