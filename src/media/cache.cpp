#include "media/cache.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "base/command_table.h"
#include "base/os/files.h"
#include "base/os/paths.h"
#include "base/os/process.h"
#include "net/http.h"
#include "store/store.h"

namespace vorn::media {

namespace {

// Paths with a download in flight: overlapping syncs ask for the same files again.
std::mutex g_downloads_mu;
std::set<fs::path> g_downloads;

bool claim_download(const fs::path& path) {
  std::lock_guard lock(g_downloads_mu);
  return g_downloads.insert(path).second;
}

void release_download(const fs::path& path) {
  std::lock_guard lock(g_downloads_mu);
  g_downloads.erase(path);
}

bool metadata_ok(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// The body streams into a file under a temporary name first, so a crash or a full disk never
// leaves a truncated file that would count as cached for good. It is renamed into place only
// once the whole answer arrived; otherwise it goes.
class PartFile {
 public:
  explicit PartFile(const fs::path& dir) {
    static std::atomic<uint64_t> counter{0};
    path_ = dir / (".download-" + std::to_string(os::process_id()) + "-" +
                   std::to_string(counter.fetch_add(1)));
  }
  ~PartFile() {
    if (out_.is_open()) out_.close();
    std::error_code ec;
    if (!committed_) fs::remove(path_, ec);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // A write failure is remembered, not reported: the answer is still read to its end.
  void write(std::string_view chunk) {
    if (!open() || broken_) return;
    out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out_) broken_ = true;
  }

  // Puts the file in place when everything was written; false when it could not be.
  bool commit(const fs::path& target) {
    if (!open() || broken_) return false;
    out_.flush();
    out_.close();
    if (out_.fail()) return false;
    committed_ = bool(os::replace_file(path_, target));
    return committed_;
  }

 private:
  bool open() {
    if (!out_.is_open() && !broken_) {
      out_.open(path_, std::ios::binary | std::ios::trunc);
      if (!out_) broken_ = true;
    }
    return out_.is_open();
  }

  fs::path path_;
  std::ofstream out_;
  bool broken_ = false;
  bool committed_ = false;
};

void download(http::Client& http, Platform& platform, const std::string& origin,
              const std::string& url, const fs::path& path) {
  PartFile part(path.parent_path());
  http::Request request;
  request.url = origin + url;
  request.limits = http::kMediaLimits;
  // Files may live behind a CDN; the file is still kept under the name the message gave.
  request.follow_redirects = true;
  request.sink = [&part](std::string_view chunk) {
    part.write(chunk);
    return true;
  };
  auto answer = http.perform(request);
  if (!answer || answer->status < 200 || answer->status > 299) return;
  (void)part.commit(path);
  // Also when the file could not be written: the answer itself arrived in full.
  platform.emit("db-updated", nullptr);
}

struct Entry {
  fs::path path;
  uint64_t size;
  fs::file_time_type written;
};

uint64_t entry_size(const fs::directory_entry& e) {
  std::error_code ec;
  if (!e.is_regular_file(ec)) return 0;
  const uintmax_t size = e.file_size(ec);
  return ec ? 0 : size;
}

std::vector<Entry> list_entries(const fs::path& dir) {
  std::vector<Entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    auto written = it->last_write_time(tec);
    out.push_back({it->path(), entry_size(*it), tec ? fs::file_time_type::min() : written});
  }
  return out;
}

uint64_t total(const std::vector<Entry>& entries) {
  uint64_t sum = 0;
  for (const auto& e : entries) sum += e.size;
  return sum;
}

}  // namespace

std::optional<std::string> file_name(std::string_view url) {
  const size_t slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (!os::is_plain_name(name)) return std::nullopt;
  return std::string(name);
}

fs::path media_dir(const Expected<fs::path>& app_dir) {
  std::string uid = "0";
  if (app_dir) {
    // The id becomes part of a folder name: anything but a plain name means the placeholder.
    if (auto current = db::read_current_user(*app_dir); current && db::is_valid_uid(*current)) {
      uid = *current;
    }
  }
  const std::string folder = "media-" + uid;
  fs::path dir = app_dir ? *app_dir / os::from_utf8(folder) : os::from_utf8(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

void Cache::prefetch(const std::string& url) {
  auto name = file_name(url);
  if (!name) return;
  const fs::path path = media_dir(platform_.app_data_dir()) / os::from_utf8(*name);
  if (metadata_ok(path)) return;
  // Media URLs are paths on the service; anything else would let the text of a message pick
  // the host every recipient fetches from ("@elsewhere", ".elsewhere.example").
  if (url.empty() || url.front() != '/') return;
  if (!claim_download(path)) return;
  boost::asio::post(downloads_, [this, url, path] {
    download(http_, platform_, origin_, url, path);
    release_download(path);
  });
}

Json Cache::cached_path(const std::string& url) {
  const fs::path dir = media_dir(platform_.app_data_dir());
  auto name = file_name(url);
  if (!name) return nullptr;
  const fs::path path = dir / os::from_utf8(*name);
  return metadata_ok(path) ? Json(os::utf8(path)) : Json(nullptr);
}

void Cache::clear() {
  const fs::path dir = media_dir(platform_.app_data_dir());
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
}

uint64_t measure_and_trim(const fs::path& dir, uint64_t limit) {
  const uint64_t before = total(list_entries(dir));
  std::vector<Entry> entries = list_entries(dir);
  const uint64_t sum = total(entries);
  if (sum > limit) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.written < b.written; });
    uint64_t removed = 0;
    for (const auto& e : entries) {
      if (removed >= sum - limit) break;
      std::error_code ec;
      fs::remove(e.path, ec);
      removed += e.size;
    }
  }
  return before;
}

uint64_t Cache::size() {
  return measure_and_trim(media_dir(platform_.app_data_dir()), kCacheLimit);
}

Cache::Cache(Platform& platform, http::Client& http, boost::asio::thread_pool& downloads,
             std::string service_origin)
    : platform_(platform), http_(http), downloads_(downloads), origin_(std::move(service_origin)) {}

void Cache::register_commands(CommandTable& t) {
  using namespace arg;
  t.add<Str>("download_media", Lane::Inline, {"url"}, [this](std::string url) {
    prefetch(url);
    return reply_ok();
  });
  t.add<Str>("get_cached_media", Lane::Inline, {"url"},
             [this](std::string url) { return reply_ok(cached_path(url)); });
  t.add<>("clear_media_cache", Lane::Inline, {}, [this] {
    clear();
    return reply_ok();
  });
  t.add<>("media_cache_size", Lane::Inline, {}, [this] { return reply_ok(size()); });
}

}  // namespace vorn::media
