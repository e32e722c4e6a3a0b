// Where install_file sets a running program aside on systems that cannot replace it in place.

#include "base/os/files.h"

namespace vorn::os {

fs::path set_aside_name(const fs::path& target) {
  fs::path aside = target;
  aside += ".old";
  return aside;
}

}  // namespace vorn::os
