#pragma once

// Results that can fail: a value or the text (or other error value) of why not, carried up to
// the command boundary where it becomes the exact failure text.

#include <string>
#include <utility>
#include <variant>

namespace vorn {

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

}  // namespace vorn
