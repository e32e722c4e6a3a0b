#pragma once

// Members of the service's JSON objects: a member of another JSON type than expected counts as
// missing, so an odd answer degrades to defaults instead of failing whole operations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vorn::net {

std::optional<std::string> string_field(const Json& object, std::string_view key);
// Integers must fit a signed 64-bit value; fractions count as missing.
std::optional<int64_t> int_field(const Json& object, std::string_view key);
std::optional<bool> bool_field(const Json& object, std::string_view key);
// A list member of an answer; anything but an array counts as an empty list.
const Json& list_field(const Json& answer, std::string_view key);

}  // namespace vorn::net
