#pragma once

// Where the web view may go: the app and asset schemes, and what happens to every other address.

#include <optional>
#include <string>
#include <string_view>

namespace vorn::shell {

// The scheme that serves the embedded web UI, the origin of its pages, and the start page.
inline constexpr const char* kAppScheme = "vorn";
inline constexpr const char* kAppOrigin = "vorn://localhost";
inline constexpr const char* kStartPage = "vorn://localhost/index.html";
// The scheme that serves files of the media cache.
inline constexpr const char* kAssetScheme = "asset";

enum class UrlAction {
  Load,          // stays in the web view
  OpenInSystem,  // handed to the desktop's default handler, not loaded here
  Refuse,        // neither
};

// What to do with a navigation of the web view (`new_window`: target=_blank, window.open).
// Only web and mail addresses and plain map positions leave the program; handing any other
// scheme to the desktop could open local files or launch programs on the page's say-so.
UrlAction url_action(std::string_view uri, bool new_window);

// Whether `uri` is a plain position: "geo:" + latitude + "," + longitude, optionally
// + "," + altitude, each a decimal number ("-12.5", no exponent), the latitude within ±90
// and the longitude within ±180. Parameters (";u=...") and anything else are not.
bool is_geo_position(std::string_view uri);

// The embedded file a web UI address names ("vorn://localhost/a%20b.js?x" -> "/a b.js"; the
// bare origin names "/index.html"), or nothing when the address is malformed.
std::optional<std::string> app_asset_path(std::string_view uri);

}  // namespace vorn::shell
