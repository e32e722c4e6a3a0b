#pragma once

// JSON as the host holds it (insertion-ordered), read from outside input within a depth limit,
// and written for the bridge with invalid UTF-8 replaced.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace vorn {

// Member order matters to the web UI (it reads store results as they are laid out), so every
// JSON value the host builds keeps insertion order.
using Json = nlohmann::ordered_json;

// How deeply JSON read from outside the host (the service, the AI provider, pushed frames, the
// page's requests) may nest. Real payloads stay within a handful of levels; the limit keeps every
// recursive walk of a parsed value (copies, comparisons, serialising) far from the stack's end.
inline constexpr size_t kMaxJsonDepth = 256;

// Whether the brackets of JSON text nest at most `limit` deep, counted without parsing (brackets
// inside strings do not count). Stops at the first bracket beyond the limit.
bool json_depth_within(std::string_view text, size_t limit = kMaxJsonDepth);

inline const std::string kTooDeep =
    "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";

// Parses JSON that came from outside the host. Text nested beyond kMaxJsonDepth is refused
// before the parser sees it. Any failure gives a discarded value.
template <class J = Json>
J read_json(std::string_view text) {
  if (!json_depth_within(text)) return J(J::value_t::discarded);
  return J::parse(text, nullptr, false);
}

// The same, with the reason of a failure.
Expected<Json> read_json_or_error(std::string_view text);

// JSON text for the bridge. Text read from disk or the network may hold invalid UTF-8; it is
// replaced instead of failing the whole reply.
std::string to_wire(const Json& value);

}  // namespace vorn
