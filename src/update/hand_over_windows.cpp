// The hand-over on Windows: the verified installer is kept in the program's own folder and
// started with /S once the program ends; it waits there until the old program's files come
// free, then installs over them.
//
// Beside the program rather than in the temporary folder: the download already streams there,
// so the checked file becomes the installer in one rename on the same volume (no copy between
// the check and the start); the folder is the user's own, not one that every program and disk
// clean-up writes and empties; and the next start finds a spent installer by its name next to
// itself (the uninstaller removes them too).

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/os/files.h"
#include "base/os/wide.h"
#include "update/hand_over.h"
#include "update/update.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "vorn-update-";
constexpr std::string_view kSuffix = ".exe";

// The one installer this process has handed over to and has yet to start.
struct Pending {
  std::mutex mu;
  std::optional<fs::path> installer;
};

Pending& pending() {
  static Pending p;
  return p;
}

std::optional<fs::path> pending_installer() {
  std::lock_guard lock(pending().mu);
  return pending().installer;
}

// Only what hand_over_path names: the prefix, a semantic version, ".exe".
bool is_kept_installer(const fs::path& name) {
  const std::string text = os::utf8(name);
  if (text.size() <= kPrefix.size() + kSuffix.size() || !text.starts_with(kPrefix) ||
      !text.ends_with(kSuffix))
    return false;
  const std::string_view version =
      std::string_view(text).substr(kPrefix.size(), text.size() - kPrefix.size() - kSuffix.size());
  return parse_semver(version).has_value();
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

}  // namespace

fs::path hand_over_path(const fs::path& target, std::string_view version) {
  return target.parent_path() /
         os::from_utf8(std::string(kPrefix) + std::string(version) + std::string(kSuffix));
}

Status hand_over(const fs::path& package, const fs::path& target, std::string_view version) {
  const fs::path installer = hand_over_path(target, version);
  if (auto st = os::replace_file(package, installer); !st)
    return fail(install_text(installer, "cannot replace", st.error()));
  std::optional<fs::path> earlier;
  {
    std::lock_guard lock(pending().mu);
    earlier = std::exchange(pending().installer, installer);
  }
  // A newer offer taken in the same run supersedes the installer kept before it.
  if (earlier && *earlier != installer) DeleteFileW(earlier->c_str());
  log_line("update: " + std::string(version) + " kept as " + os::utf8(installer) +
           "; it installs when Vorn ends");
  return ok_status();
}

void tidy_up(const fs::path& target) {
  const std::optional<fs::path> keep = pending_installer();
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_kept_installer(path.filename()) || (keep && *keep == path)) continue;
    // One still running refuses; a later start removes it.
    DeleteFileW(path.c_str());
  }
}

void start_pending_installer() {
  std::optional<fs::path> installer;
  {
    std::lock_guard lock(pending().mu);
    installer = std::exchange(pending().installer, std::nullopt);
  }
  if (!installer) return;
  std::wstring command = L"\"" + installer->wstring() + L"\" /S";
  const auto start = [&](DWORD flags, PROCESS_INFORMATION& started) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(installer->c_str(), command.data(), nullptr, nullptr, FALSE, flags,
                          nullptr, nullptr, &startup, &started) != 0;
  };
  PROCESS_INFORMATION started{};
  // Out of a job the program may run in, so that the job ending with the program does not end
  // the install; a job that allows no breakaway refuses, and then it starts inside it.
  bool ok = start(CREATE_BREAKAWAY_FROM_JOB, started);
  if (!ok && GetLastError() == ERROR_ACCESS_DENIED) ok = start(0, started);
  if (!ok) {
    log_line("update: cannot start " + os::utf8(*installer) + ": " + os::last_error_text());
    return;
  }
  const Handle process(started.hProcess), thread(started.hThread);
  log_line("update: started " + os::utf8(*installer) + " /S");
}

}  // namespace vorn::update
