#pragma once

// The per-user folder of downloaded message media: "media-" + the current user id inside the
// app data folder. Plain files, nothing in memory or in the store; no lock is taken.

#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"
#include "base/platform.h"
#include "net/http.h"

namespace vorn::media {

namespace fs = std::filesystem;

// 500 MiB, measured over the entries directly inside the media folder.
inline constexpr uint64_t kCacheLimit = 524'288'000;

// The file a media URL maps to: the text after its last "/" (the whole URL without one), query
// and fragment included. Empty, ".", ".." and names holding "\" or NUL have no file: they
// would name the folder itself or leave it on some systems.
std::optional<std::string> file_name(std::string_view url);

// The current user's media folder, created (with missing parents) on every call.
fs::path media_dir(const Expected<fs::path>& app_dir);

// Total bytes in `dir` before trimming; then, when above `limit`, deletes the oldest files until
// at least the excess is gone.
uint64_t measure_and_trim(const fs::path& dir, uint64_t limit);

// The current user's media folder and the downloads into it.
class Cache {
 public:
  // `downloads`: a few threads of their own, never in a command's way.
  Cache(Platform& platform, http::Client& http, boost::asio::thread_pool& downloads,
        std::string service_origin);

  // Starts a background download of `url` unless its file already exists; returns at once.
  void prefetch(const std::string& url);
  // Full path of the cached file, or null.
  Json cached_path(const std::string& url);
  void clear();
  // The folder's size, trimmed to the limit when above it.
  uint64_t size();

  void register_commands(CommandTable& table);

 private:
  Platform& platform_;
  http::Client& http_;
  boost::asio::thread_pool& downloads_;
  std::string origin_;
};

}  // namespace vorn::media
