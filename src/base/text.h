#pragma once

// Small text helpers shared by the store, the service client and the updater.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

bool is_valid_utf8(std::string_view text);

// Removes white space at both ends, Unicode white space included (the key file and the
// current-user file may have been edited by hand).
std::string trim(std::string_view text);

// Current UTC time as RFC 3339 with "+00:00" and only as many fraction digits as needed.
std::string now_rfc3339();

std::string hex_lower(const uint8_t* data, size_t size);

}  // namespace vorn
