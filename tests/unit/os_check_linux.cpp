// The Linux forms of the tests' system checks: modes, plain descriptors, posix_spawn.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "os_check.h"

extern char** environ;

namespace vorn::testing {

std::string owner_only_problem(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "cannot stat";
  const unsigned want = S_ISDIR(st.st_mode) ? 0700 : 0600;
  const unsigned mode = st.st_mode & 0777;
  if (mode == want) return {};
  std::ostringstream out;
  out << "mode " << std::oct << mode << ", not " << want;
  return out.str();
}

bool access_rules_are_kept() { return true; }

namespace {

class HeldFd : public HeldFile {
 public:
  explicit HeldFd(int fd) : fd_(fd) {}
  ~HeldFd() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

class SpawnedCopy : public RunningCopy {
 public:
  explicit SpawnedCopy(pid_t pid) : pid_(pid) {}
  ~SpawnedCopy() override {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  bool running() const override { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_;
};

}  // namespace

std::unique_ptr<HeldFile> hold_open(const std::filesystem::path& path) {
  return std::make_unique<HeldFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::unique_ptr<RunningCopy> run_copy(const std::filesystem::path& exe, const std::string& args) {
  std::string program = exe.string();
  std::vector<std::string> words{program};
  std::istringstream in(args);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
  return std::make_unique<SpawnedCopy>(pid);
}

}  // namespace vorn::testing
