// The process, randomness and error texts on Linux.

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os/paths.h"
#include "base/os/process.h"
#include "base/os/random.h"

namespace vorn::os {

std::filesystem::path running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("/proc/self/exe") : path;
}

NameRules native_name_rules() { return NameRules::Posix; }

std::string last_error_text() { return std::strerror(errno); }

Status random_bytes(uint8_t* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("random source: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  return ok_status();
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

void binary_stdio() {}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace vorn::os
