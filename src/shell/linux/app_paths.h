#pragma once

// Where the desktop program keeps its files, following the XDG base directory convention, and
// the XDG autostart entry. Free of GTK so the rules can be tested on their own.

#include <filesystem>
#include <optional>
#include <string>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::shell {

// `$XDG_DATA_HOME` (only when absolute) else `<home>/.local/share`, joined with the identifier.
// `home` is nothing when the home folder is unknown; the result then carries the reason.
Expected<std::filesystem::path> app_data_dir_from(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home);

// The same, from this process's environment ($HOME, else the password database).
Expected<std::filesystem::path> app_data_dir_of_process();

// The home folder of this process's user, when known.
std::optional<std::string> home_dir_of_process();

// --- autostart: the program can be registered to start with the session. Nothing in the
// program switches it; these exist for a settings screen to call.

std::filesystem::path autostart_entry_path(const std::filesystem::path& home);

// The desktop entry that starts `exe` with no arguments.
std::string autostart_entry_text(const std::filesystem::path& exe);

Status enable_autostart(const std::filesystem::path& home, const std::filesystem::path& exe);
Status disable_autostart(const std::filesystem::path& home);
bool autostart_enabled(const std::filesystem::path& home);

}  // namespace vorn::shell
