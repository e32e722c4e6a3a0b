// Files on Linux: POSIX modes, rename(2) and file descriptors.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os/files.h"
#include "base/os/paths.h"

namespace vorn::os {

namespace {

Status errno_status() { return fail(last_error_text()); }

// Makes a rename durable; the renamed file is already complete, so failing here is not
// reported.
void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno_status();
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

Status write_private_file(const fs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno_status();
  // An existing file keeps its mode through O_CREAT; the key must not.
  Status st = ::fchmod(fd, 0600) == 0 ? ok_status() : errno_status();
  if (st) st = write_fd(fd, content);
  if (st && ::fsync(fd) != 0) st = errno_status();
  ::close(fd);
  return st;
}

std::string restrict_to_owner(const fs::path& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return ec ? ec.message() : std::string();
}

bool has_posix_modes() { return true; }

Status replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_status();
  return ok_status();
}

Expected<File> File::create_in(const fs::path& dir, std::string_view prefix) {
  std::string name = utf8(dir / (std::string(prefix) + "XXXXXX"));
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(last_error_text());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return File(fd, from_utf8(name));
}

File::File(File&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), kept_(other.kept_) {
  other.handle_ = -1;
  other.path_.clear();
}

File::~File() {
  (void)close();
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
}

Status File::write(std::string_view data) { return write_fd(fd_of(handle_), data); }

Status File::flush() { return ::fsync(fd_of(handle_)) == 0 ? ok_status() : errno_status(); }

Expected<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0) return fail(last_error_text());
  return static_cast<uint64_t>(st.st_size);
}

Expected<size_t> File::read_at(uint64_t offset, char* out, size_t size) const {
  for (;;) {
    const ssize_t n = ::pread(fd_of(handle_), out, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(last_error_text());
  }
}

// The target's permissions plus execute wherever it may be read; 0755 for a new file.
Status File::make_executable_like(const fs::path& target) {
  struct stat st {};
  mode_t mode = 0755;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    if (mode & S_IRUSR) mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    mode |= S_IXUSR;
  }
  return ::fchmod(fd_of(handle_), mode) == 0 ? ok_status() : errno_status();
}

Status File::close() {
  if (handle_ < 0) return ok_status();
  const int rc = ::close(fd_of(handle_));
  handle_ = -1;
  return rc == 0 ? ok_status() : errno_status();
}

// A running program's file can be renamed over: the process keeps the old inode.
Status install_file(const fs::path& from, const fs::path& target) {
  if (auto st = replace_file(from, target); !st) return st;
  sync_dir(target.parent_path());
  return ok_status();
}

// Nothing is ever set aside here.
void remove_set_aside(const fs::path&) {}

}  // namespace vorn::os
