#include "base/log.h"

#include <cstdio>
#include <mutex>

namespace vorn {

void log_line(std::string_view text) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fprintf(stderr, "[vorn] %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace vorn
