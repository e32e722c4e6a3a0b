// The hand-over on Linux: the package is the program and replaces the running file in one
// rename; the process keeps running the old one and the next start runs the new one.

#include "base/log.h"
#include "base/os/files.h"
#include "update/hand_over.h"

namespace vorn::update {

namespace fs = std::filesystem;

fs::path hand_over_path(const fs::path& target, std::string_view) { return target; }

Status hand_over(const fs::path& package, const fs::path& target, std::string_view version) {
  if (auto st = os::install_file(package, target); !st)
    return fail(install_text(target, "cannot replace", st.error()));
  log_line("update: installed " + std::string(version) + "; it runs from the next start");
  return ok_status();
}

void tidy_up(const fs::path& target) { os::remove_set_aside(target); }

void start_pending_installer() {}

}  // namespace vorn::update
