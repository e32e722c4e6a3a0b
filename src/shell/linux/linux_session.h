#pragma once

// The Linux side of the desktop session: the locale of this process, the lock file that keeps a
// second copy off the stores, and whether the machine has a graphics processor for the web view.

#include <filesystem>
#include <optional>
#include <utility>

#include "base/expected.h"
#include "desktop_session.h"

namespace vorn::shell {

// desktop_language from this process's environment.
DesktopLanguage desktop_language_of_process();

// Whether the machine gives the web view a graphics processor to draw with: a DRM render node
// ("renderD" followed by its number) in `dri_dir`. Without one, GL on Linux is a software
// rasterizer, and drawing the page through it costs more time and memory than drawing it on the
// CPU directly.
bool has_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

// An exclusive lock on a file, held until the object goes away (or the process ends, however it
// ends). Two opens of the same file conflict even within one process.
class FileLock {
 public:
  // The lock when it was free; nothing when another holder has it; an error when the file
  // cannot be opened or created.
  static Expected<std::optional<FileLock>> try_acquire(const std::filesystem::path& file);
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file in the app data folder that the running copy holds.
inline constexpr const char* kInstanceLockName = "vorn.lock";

}  // namespace vorn::shell
