#include "csp.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vorn::shell {

namespace {

// A local stand-in service may run on this port whatever the build's origin is.
constexpr std::string_view kLoopbackHttp = "http://127.0.0.1:8091";
constexpr std::string_view kLoopbackWs = "ws://127.0.0.1:8091";
constexpr std::string_view kAssetScheme = "asset:";

// "HTTPS://Host:443/api/" -> "https://Host:443": only scheme and authority name an origin.
std::string normalize_origin(std::string_view origin) {
  const size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return std::string(origin);
  std::string scheme(origin.substr(0, sep));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = origin.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return scheme + "://" + std::string(rest);
}

std::string websocket_twin(const std::string& origin) {
  if (origin.starts_with("https://")) return "wss://" + origin.substr(8);
  if (origin.starts_with("http://")) return "ws://" + origin.substr(7);
  return origin;
}

std::string directive(std::string_view name, const std::vector<std::string>& sources) {
  std::string out(name);
  std::vector<std::string> seen;
  for (const auto& s : sources) {
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    seen.push_back(s);
    out += ' ';
    out += s;
  }
  return out;
}

}  // namespace

std::string content_security_policy(std::string_view service_origin) {
  const std::string service = normalize_origin(service_origin);
  const std::string self = "'self'";
  const std::string asset(kAssetScheme);
  const std::vector<std::string> directives = {
      directive("default-src", {self}),
      directive("script-src", {self}),
      directive("style-src", {self, "'unsafe-inline'"}),
      directive("img-src", {self, service, asset}),
      // Cached voice files play from in-memory copies (blob:) read from the asset scheme, as
      // the web view's media player cannot load that scheme itself.
      directive("media-src", {self, service, asset, "blob:"}),
      directive("connect-src", {service, websocket_twin(service), std::string(kLoopbackHttp),
                                std::string(kLoopbackWs), asset}),
      directive("font-src", {self}),
      // The page has no base element, plugin, frame or form, so none of them may point
      // anywhere: markup that slipped in could not redirect its relative addresses, embed a
      // document or post one.
      directive("base-uri", {"'none'"}),
      directive("object-src", {"'none'"}),
      directive("form-action", {"'none'"}),
      directive("frame-src", {"'none'"}),
  };
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

}  // namespace vorn::shell
