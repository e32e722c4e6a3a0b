// The Windows program's data folder: the roaming application data known folder, wherever the
// system puts it, including a profile named in Chinese; the store lives and persists there.

#include <windows.h>
// (these need windows.h first)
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
// prefix), and back, through the registry value that SHSetKnownFolderPath writes (Wine lacks
// that function; both systems read the value).
class RoamingFolderMoved {
 public:
  explicit RoamingFolderMoved(const std::filesystem::path& to) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS)
      return;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, L"AppData", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      before_.resize(size / sizeof(wchar_t));
      RegQueryValueExW(key_, L"AppData", nullptr, &type, reinterpret_cast<BYTE*>(before_.data()),
                       &size);
      had_ = true;
    }
    moved_ = set(to.wstring());
  }
  ~RoamingFolderMoved() {
    if (key_ == nullptr) return;
    if (had_) {
      RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE*>(before_.data()),
                     static_cast<DWORD>(before_.size() * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, L"AppData");
    }
    RegCloseKey(key_);
  }
  bool moved() const { return moved_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  bool set(const std::wstring& path) {
    return RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  HKEY key_ = nullptr;
  std::wstring before_;
  bool had_ = false;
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
