// How a verified update takes over from the program it updates, which each system does its own
// way. On Linux the package is the program itself and is renamed over the running file; the next
// start runs it. On Windows the package is the signed installer: it is kept beside the program
// and started silently as the program ends, since an installer cannot replace the files of a
// program that still runs (it waits for them to come free).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/os/paths.h"

namespace vorn::update {

// Where the verified package of `version` goes for the program file `target`: `target` itself
// on Linux; on Windows the installer kept beside it, "vorn-update-" + version + ".exe" (a name
// of its own: the release's "vorn-setup-<version>-x64.exe" may well sit there too).
std::filesystem::path hand_over_path(const std::filesystem::path& target, std::string_view version);

// Moves the verified, closed file `package` (beside `target`) to hand_over_path. On Windows the
// installer is then pending: start_pending_installer starts it. A failure names the file.
Status hand_over(const std::filesystem::path& package, const std::filesystem::path& target,
                 std::string_view version);

// Removes what earlier updates of `target` left behind, quietly: on Windows the installers that
// have run (one still running stays until a later start), never the one this process holds
// pending nor any other file.
void tidy_up(const std::filesystem::path& target);

// Starts the installer this process has pending, silently, sharing no handle with it and not
// waiting for it; the front ends call it as they end. Nothing is pending on Linux.
void start_pending_installer();

// The failure texts of the install's steps: "update install: WHAT PATH: WHY".
inline std::string install_text(const std::filesystem::path& path, std::string_view what,
                                const std::string& why) {
  return "update install: " + std::string(what) + " " + os::utf8(path) + ": " + why;
}

}  // namespace vorn::update
