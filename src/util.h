#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vorn {

// Member order matters to the web UI (it reads store results as they are laid out), so every
// JSON value the host builds keeps insertion order.
using Json = nlohmann::ordered_json;

template <class E>
struct Unexpected {
  E error;
};

inline Unexpected<std::string> fail(std::string text) { return {std::move(text)}; }

// Result of an operation that can fail with a text; the text travels up to the command boundary.
template <class T, class E = std::string>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Expected(Unexpected<E> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const E& error() const { return std::get<1>(v_); }
  T value_or(T fallback) const& { return has_value() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

using Status = Expected<std::monostate>;
inline Status ok_status() { return std::monostate{}; }

// One line on standard error with the "[vorn] " prefix; lines from several threads never mix.
void log_line(std::string_view text);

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

bool is_valid_utf8(std::string_view text);

// Removes white space at both ends, Unicode white space included (the key file and the
// current-user file may have been edited by hand).
std::string trim(std::string_view text);

// Current UTC time as RFC 3339 with "+00:00" and only as many fraction digits as needed.
std::string now_rfc3339();

std::string hex_lower(const uint8_t* data, size_t size);

}  // namespace vorn
