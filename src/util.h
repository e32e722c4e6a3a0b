#pragma once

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
