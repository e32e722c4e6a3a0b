// Files whose handling differs between systems: owner-only access, replacing one file by
// another in one step, and the update's package file with its install over the running
// program. Errors come back as texts that name the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace vorn::os {

namespace fs = std::filesystem;

// Writes `content` to a file only its owner may read (mode 0600; on Windows a protected ACL
// for the user and the system), flushed to disk.
Status write_private_file(const fs::path& path, std::string_view content);

// Limits a folder to its owner (mode 0700; on Windows a protected, inherited ACL for the user
// and the system). Empty when done.
std::string restrict_to_owner(const fs::path& dir);

// True where files carry POSIX permission bits that mean what they say.
bool has_posix_modes();

// Puts `from` in place of `to` in one step, replacing `to` if it exists.
Status replace_file(const fs::path& from, const fs::path& to);

// A file being written under a fresh name in a folder; removed when it goes unless kept.
class File {
 public:
  static Expected<File> create_in(const fs::path& dir, std::string_view prefix);
  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  ~File();

  const fs::path& path() const { return path_; }
  Status write(std::string_view data);
  Status flush();
  Expected<uint64_t> size() const;
  // Up to `size` bytes from `offset`; 0 at the end.
  Expected<size_t> read_at(uint64_t offset, char* out, size_t size) const;
  // Gives it the modes an executable replacing `target` should have (a no-op on Windows).
  Status make_executable_like(const fs::path& target);
  Status close();
  void keep() { kept_ = true; }

 private:
  File(intptr_t handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_;
  fs::path path_;
  bool kept_ = false;
};

// Installs the finished file `from` as `target`, which may be the running program. On Linux a
// rename over it; Windows refuses to replace a running program, so there the old one is renamed
// aside first (see set_aside_name) and removed when it can be: at once, or at the next start.
Status install_file(const fs::path& from, const fs::path& target);

// Where install_file puts the program it replaced while that program still runs.
fs::path set_aside_name(const fs::path& target);

// Removes what an earlier install set aside, once nothing runs from it. Quiet when absent.
void remove_set_aside(const fs::path& target);

}  // namespace vorn::os
