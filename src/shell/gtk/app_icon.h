#pragma once

// The program's icons, linked into the executable, as GTK's default window icon and as a file.

#include <filesystem>
#include <memory>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::shell {

// Makes the icons linked into the executable the default icon of every window.
Status install_default_window_icon();

// Writes the default window icon as a PNG into a fresh private folder, for desktop services
// that only take an icon by file (the tray). The folder is removed again by the destructor.
class IconFile {
 public:
  static Expected<std::unique_ptr<IconFile>> from_default_window_icon();
  explicit IconFile(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~IconFile();
  IconFile(const IconFile&) = delete;
  IconFile& operator=(const IconFile&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // The file's name without ".png", as icon-theme lookups want it.
  const char* name() const { return "vorn"; }

 private:
  std::filesystem::path dir_;
};

}  // namespace vorn::shell
