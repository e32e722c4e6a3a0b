#pragma once

// The host's one log: lines on standard error, never holding a secret.

#include <string_view>

namespace vorn {

// One line on standard error with the "[vorn] " prefix; lines from several threads never mix.
void log_line(std::string_view text);

}  // namespace vorn
