#include "url_policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "media_request.h"

namespace vorn::shell {

namespace {

std::string scheme_of(std::string_view uri) {
  const size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(u));
  }
  return scheme;
}

bool one_of(const std::string& s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// "-12.5", "0", "180.000": an optional minus, digits, and digits after a point if there is one.
std::optional<double> plain_decimal(std::string_view text) {
  size_t i = text.starts_with('-') ? 1 : 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i > start;
  };
  if (!digits()) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool is_geo_position(std::string_view uri) {
  if (scheme_of(uri) != "geo") return false;
  std::vector<double> coords;
  std::string_view rest = uri.substr(4);
  for (;;) {
    const size_t comma = rest.find(',');
    const auto value = plain_decimal(rest.substr(0, comma));
    if (!value) return false;
    coords.push_back(*value);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return (coords.size() == 2 || coords.size() == 3) && coords[0] >= -90 && coords[0] <= 90 &&
         coords[1] >= -180 && coords[1] <= 180;
}

UrlAction url_action(std::string_view uri, bool new_window) {
  const std::string scheme = scheme_of(uri);
  if (one_of(scheme, {"http", "https", "mailto"})) return UrlAction::OpenInSystem;
  if (scheme == "geo") return is_geo_position(uri) ? UrlAction::OpenInSystem : UrlAction::Refuse;
  if (new_window) return UrlAction::Refuse;
  // Our own pages, and the in-page documents a web page may use (about:blank, blob: and
  // data: frames) stay; the content security policy governs what they may load.
  if (one_of(scheme, {kAppScheme, "about", "blob", "data"})) return UrlAction::Load;
  return UrlAction::Refuse;
}

std::optional<std::string> app_asset_path(std::string_view uri) {
  const size_t sep = uri.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(sep + 3);
  const size_t slash = rest.find_first_of("/?#");
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest == "/") return std::string("/index.html");
  return percent_decode(rest);
}

}  // namespace vorn::shell
