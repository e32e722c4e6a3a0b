#include "media_request.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `p` (absolute, normalized) lies strictly inside a "media-<uid>" folder of `base`.
bool inside_media_folder(const fs::path& p, const fs::path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // a trailing separator on the base
    if (pi == p.end() || *pi != *bi) return false;
  }
  if (pi == p.end()) return false;
  const std::string folder = pi->string();
  if (!folder.starts_with("media-") || folder.size() == 6) return false;
  ++pi;
  return pi != p.end() && !pi->empty();
}

std::optional<uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::optional<fs::path> asset_uri_to_path(std::string_view uri) {
  const size_t sep = uri.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(sep + 3);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  rest = rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto decoded = percent_decode(rest);
  if (!decoded) return std::nullopt;
  // The address's own "/" and the path's leading "/" may both be present.
  const size_t first = decoded->find_first_not_of('/');
  if (first == std::string::npos) return std::nullopt;
  return fs::path("/" + decoded->substr(first));
}

MediaLookup lookup_media_file(std::string_view uri, const Expected<fs::path>& app_dir) {
  if (!app_dir) return {404, {}};
  const auto requested = asset_uri_to_path(uri);
  if (!requested) return {400, {}};
  // Refuse on the written path first, so nothing is learned about files elsewhere.
  if (!inside_media_folder(requested->lexically_normal(), app_dir->lexically_normal())) {
    return {403, {}};
  }
  std::error_code ec;
  const fs::path real = fs::canonical(*requested, ec);
  if (ec) return {404, {}};
  const fs::path real_base = fs::canonical(*app_dir, ec);
  if (ec) return {404, {}};
  if (!inside_media_folder(real, real_base)) return {403, {}};
  if (!fs::is_regular_file(real, ec)) return {403, {}};
  const uintmax_t size = fs::file_size(real, ec);
  if (ec) return {404, {}};
  return {200, real, size};
}

ByteRange parse_range(std::string_view header, uint64_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return {};
  const std::string_view spec = header.substr(kPrefix.size());
  if (spec.find(',') != std::string_view::npos) return {};
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);
  const auto first = parse_u64(first_text);
  const auto last = parse_u64(last_text);
  if (first_text.empty()) {
    // "bytes=-N": the last N bytes.
    if (!last) return {};
    if (*last == 0 || size == 0) return {ByteRange::Unsatisfiable};
    const uint64_t n = std::min(*last, size);
    return {ByteRange::Partial, size - n, size - 1};
  }
  if (!first || (!last_text.empty() && !last)) return {};
  if (last && *last < *first) return {};
  if (*first >= size) return {ByteRange::Unsatisfiable};
  return {ByteRange::Partial, *first, last ? std::min(*last, size - 1) : size - 1};
}

}  // namespace vorn::shell
