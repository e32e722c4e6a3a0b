#pragma once

// Where the Windows program keeps its files: the user's roaming application data folder, as
// the system names it (it can be redirected, or sit in a profile named in any script).

#include <filesystem>

#include "base/expected.h"

namespace vorn::shell {

// <FOLDERID_RoamingAppData>\pub.vorn.client, or why it is unknown.
Expected<std::filesystem::path> app_data_dir_of_process();

}  // namespace vorn::shell
