// The per-user media folder: names, downloads, lookups, clearing and the size trim.

#include "media/cache.h"

#include "sync_fake_service.h"

namespace vorn::sync_testing {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

TEST(MediaFileName, LastSegmentOrNothingUsable) {
  struct Case {
    std::string url;
    std::optional<std::string> name;
  } cases[] = {
      {"/files/a.png", "a.png"},
      {"abc", "abc"},
      // Windows allows no "?" in a file name: such media are fetched each time there.
      {"/files/a.png?x=1#f", os::native_name_rules() == os::NameRules::Posix
                                 ? std::optional<std::string>("a.png?x=1#f")
                                 : std::nullopt},
      {"/x/", std::nullopt},
      {"", std::nullopt},
      {"/files/.", std::nullopt},
      {"/files/..", std::nullopt},
      {"..", std::nullopt},
      {"/files/..\\..\\evil", std::nullopt},
      {std::string("/files/a\0b", 10), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media::file_name(c.url), c.name) << c.url;
}

class MediaCacheTest : public HostTest {
 protected:
  fs::path dir() const { return dir_ / "media-0"; }
  Json cached(const std::string& url) { return local("get_cached_media", {{"url", url}}); }
};

TEST_F(MediaCacheTest, DownloadsOnceWithoutAuthorizationThenServesThePath) {
  sign_in("tok");
  service_.on("GET", "/files/a.png", 200, "image bytes");
  EXPECT_EQ(cached("/files/a.png"), nullptr);
  ASSERT_EQ(local("download_media", {{"url", "/files/a.png"}}), nullptr);
  ASSERT_TRUE(platform_->wait_for("db-updated", 1));
  EXPECT_EQ(slurp(dir() / "a.png"), "image bytes");
  EXPECT_EQ(cached("/files/a.png"), (dir() / "a.png").string());
  // Another URL ending in the same name shares the file.
  EXPECT_EQ(cached("/elsewhere/a.png"), (dir() / "a.png").string());

  ASSERT_EQ(local("download_media", {{"url", "/files/a.png"}}), nullptr);
  auto seen = service_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/files/a.png");
  EXPECT_FALSE(seen[0].authorization.has_value());
  // Only the finished download left anything in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(MediaCacheTest, ARedirectedFileIsKeptUnderItsOwnName) {
  service_.redirect("GET", "/files/b.png", 302, "/store/8f3a?sig=1");
  service_.on("GET", "/store/8f3a?sig=1", 200, "moved bytes");
  ASSERT_EQ(local("download_media", {{"url", "/files/b.png"}}), nullptr);
  ASSERT_TRUE(platform_->wait_for("db-updated", 1));
  EXPECT_EQ(slurp(dir() / "b.png"), "moved bytes");
  EXPECT_EQ(cached("/files/b.png"), (dir() / "b.png").string());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(MediaCacheTest, FailedDownloadsLeaveNothing) {
  service_.on("GET", "/files/missing.png", 404, "{}");
  service_.drop("GET", "/files/cut.png");
  service_.on("GET", "/files/ok.png", 200, "ok");
  for (const char* url : {"/files/missing.png", "/files/cut.png", "/files/ok.png"}) {
    ASSERT_EQ(local("download_media", {{"url", url}}), nullptr);
  }
  ASSERT_TRUE(platform_->wait_for("db-updated", 1));
  // The downloads run in any order; wait until all three requests were answered.
  for (int i = 0; i < 200 && service_.requests().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(platform_->count("db-updated"), 1u);
  EXPECT_EQ(cached("/files/missing.png"), nullptr);
  EXPECT_EQ(cached("/files/cut.png"), nullptr);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(MediaCacheTest, UnusableNamesAndForeignHostsAreNeverFetched) {
  // Without "/": the whole URL is the name; it is looked up but never fetched from a host the
  // text could choose ("origin" + "@host" would name another server).
  fs::create_directories(dir());
  spit(dir() / "abc", "x");
  EXPECT_EQ(cached("abc"), (dir() / "abc").string());
  for (const char* url : {"@127.0.0.2/x.png", "abc2", "/x/", "/files/..", "/files/a\\b"}) {
    ASSERT_EQ(local("download_media", {{"url", url}}), nullptr);
  }
  EXPECT_EQ(cached("/x/"), nullptr);  // not the folder itself
  EXPECT_EQ(cached("/files/.."), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(platform_->count("db-updated"), 0u);
}

TEST_F(MediaCacheTest, FolderFollowsTheCurrentUser) {
  ASSERT_TRUE(call("use_user", {{"uid", "alice"}}).ok);
  fs::create_directories(dir_ / "media-alice");
  spit(dir_ / "media-alice" / "p.jpg", "alice's");
  EXPECT_EQ(cached("/files/p.jpg"), (dir_ / "media-alice" / "p.jpg").string());
  ASSERT_TRUE(call("use_user", {{"uid", "bob"}}).ok);
  EXPECT_EQ(cached("/files/p.jpg"), nullptr);
  EXPECT_TRUE(fs::is_directory(dir_ / "media-bob"));

  // A current-user file naming something outside the folder falls back to the placeholder.
  spit(dir_ / "current-user", "  ../escape\n");
  EXPECT_EQ(local("clear_media_cache"), nullptr);
  EXPECT_TRUE(fs::is_directory(dir_ / "media-0"));
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
  EXPECT_EQ(slurp(dir_ / "media-alice" / "p.jpg"), "alice's");
}

TEST_F(MediaCacheTest, ClearEmptiesOnlyTheCurrentFolder) {
  fs::create_directories(dir());
  spit(dir() / "a.png", "a");
  fs::create_directories(dir() / "sub");
  spit(dir() / "sub" / "b", "b");
  fs::create_directories(dir_ / "media-other");
  spit(dir_ / "media-other" / "c", "c");
  EXPECT_EQ(local("clear_media_cache"), nullptr);
  EXPECT_EQ(cached("/files/a.png"), nullptr);
  EXPECT_TRUE(fs::is_directory(dir()));
  EXPECT_TRUE(fs::is_empty(dir()));
  EXPECT_EQ(slurp(dir_ / "media-other" / "c"), "c");
}

TEST_F(MediaCacheTest, SizeIsReportedBeforeTrimmingOldestFirst) {
  fs::create_directories(dir());
  // Sparse files: sizes without the disk use. Names do not follow age on purpose.
  struct File {
    const char* name;
    uint64_t mib;
    int age_hours;
  } files[] = {{"a", 200, 1}, {"b", 50, 5}, {"c", 100, 2}, {"d", 50, 4}, {"e", 200, 3}};
  const auto now = fs::file_time_type::clock::now();
  for (const auto& f : files) {
    const fs::path p = dir() / f.name;
    spit(p, "");
    fs::resize_file(p, f.mib * kMiB);
    fs::last_write_time(p, now - std::chrono::hours(f.age_hours));
  }
  EXPECT_EQ(local("media_cache_size"), 600 * kMiB);
  // 100 MiB over the limit: the two oldest (b, d: 50 MiB each) are enough.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir())) left.push_back(os::utf8(e.path().filename()));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_EQ(local("media_cache_size"), 500 * kMiB);
  EXPECT_EQ(local("media_cache_size"), 500 * kMiB);

  // One byte over: the oldest file goes, whatever its size.
  spit(dir() / "f", "x");
  EXPECT_EQ(local("media_cache_size"), 500 * kMiB + 1);
  EXPECT_FALSE(fs::exists(dir() / "e"));
  EXPECT_EQ(media::measure_and_trim(dir_ / "no-such-folder", 0), 0u);
}

}  // namespace
}  // namespace vorn::sync_testing
