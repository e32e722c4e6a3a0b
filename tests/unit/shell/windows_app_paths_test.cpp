// The Windows program's data folder: the roaming application data known folder, wherever the
// system puts it, including a profile named in Chinese; the store lives and persists there.

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "app_paths.h"
#include "test_support.h"

namespace vorn::shell {
namespace {

using testing::TempDir;

std::filesystem::path roaming_folder() {
  PWSTR folder = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) out = folder;
  CoTaskMemFree(folder);
  return out;
}

// Moves the user's roaming folder for the length of a test (in the test run's own Wine
// prefix), and back.
class RoamingFolderMoved {
 public:
  explicit RoamingFolderMoved(const std::filesystem::path& to) : before_(roaming_folder()) {
    moved_ = SUCCEEDED(SHSetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, to.c_str()));
  }
  ~RoamingFolderMoved() {
    if (moved_) SHSetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, before_.c_str());
  }
  bool moved() const { return moved_; }

 private:
  std::filesystem::path before_;
  bool moved_ = false;
};

TEST(WindowsAppData, TheRoamingKnownFolderHoldsTheStoreInAnyScript) {
  auto standard = app_data_dir_of_process();
  ASSERT_TRUE(standard) << standard.error();
  EXPECT_EQ(*standard, roaming_folder() / "pub.vorn.client");

  TempDir profile("vorn-用户-");
  const std::filesystem::path roaming = profile.path() / "AppData" / "Roaming";
  std::filesystem::create_directories(roaming);
  RoamingFolderMoved moved(roaming);
  ASSERT_TRUE(moved.moved());
  auto dir = app_data_dir_of_process();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, roaming / "pub.vorn.client");
  {
    auto store = db::open_at_startup(*dir);
    ASSERT_FALSE(store.boot_error) << *store.boot_error;
    ASSERT_TRUE(db::kv_set(*store.conn, "token", "kept"));
  }
  auto again = db::open_at_startup(*dir);
  ASSERT_FALSE(again.boot_error) << *again.boot_error;
  EXPECT_EQ(db::kv_get(*again.conn, "token"), "kept");
}

}  // namespace
}  // namespace vorn::shell
