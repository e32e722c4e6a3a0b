#include "app_paths.h"

#include <windows.h>
// (these need windows.h first)
#include <knownfolders.h>
#include <shlobj.h>

#include "base/os/wide.h"
#include "build_config.h"

namespace vorn::shell {

Expected<std::filesystem::path> app_data_dir_of_process() {
  PWSTR folder = nullptr;
  const HRESULT hr =
      SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(hr)) {
    CoTaskMemFree(folder);
    return fail("cannot resolve the app data folder: " +
                os::error_text(static_cast<DWORD>(HRESULT_CODE(hr))));
  }
  std::filesystem::path dir(folder);
  CoTaskMemFree(folder);
  return dir / build::kIdentifier;
}

}  // namespace vorn::shell
