#include "base/text.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace vorn {

namespace {

struct Decoded {
  char32_t cp;
  size_t len;
};

// Decodes one UTF-8 sequence at the front of `s`; nullopt for anything malformed, overlong or
// a surrogate.
std::optional<Decoded> decode_front(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto d = decode_front(text);
    if (!d) return false;
    text.remove_prefix(d->len);
  }
  return true;
}

std::string trim(std::string_view text) {
  // Leading side: decode forward.
  while (auto d = decode_front(text)) {
    if (!is_unicode_space(d->cp)) break;
    text.remove_prefix(d->len);
  }
  // Trailing side: find the start of the last sequence (at most 4 bytes back).
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto d = decode_front(text.substr(start));
    if (!d || start + d->len != text.size() || !is_unicode_space(d->cp)) break;
    text.remove_suffix(d->len);
  }
  return std::string(text);
}

std::string now_rfc3339() {
  using namespace std::chrono;
  const auto now = time_point_cast<nanoseconds>(system_clock::now());
  const auto secs = time_point_cast<seconds>(now);
  auto nanos = (now - secs).count();
  // Calendar arithmetic rather than gmtime_r, which Windows spells differently.
  const auto day = floor<days>(secs);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(secs - day);
  char base[32];
  std::snprintf(base, sizeof base, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  std::string out = base;
  if (nanos != 0) {
    int digits = 9;
    if (nanos % 1'000'000 == 0) {
      digits = 3, nanos /= 1'000'000;
    } else if (nanos % 1'000 == 0) {
      digits = 6, nanos /= 1'000;
    }
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%0*lld", digits, static_cast<long long>(nanos));
    out += frac;
  }
  return out + "+00:00";
}

std::string hex_lower(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace vorn
