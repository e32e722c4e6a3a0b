// Randomness from the system's cryptographic source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/expected.h"

namespace vorn::os {

// Fills `out` entirely, or says why it could not.
Status random_bytes(uint8_t* out, size_t size);

}  // namespace vorn::os
