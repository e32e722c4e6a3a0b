#pragma once

// The page's half of the bridge and the snippets the host runs in the page to answer it.
// Values always travel as JSON text inside a JavaScript string literal and are parsed by the
// page, so no text of an event or a reply can become code.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/bridge_request.h"
#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"

namespace vorn::shell {

// The name of the script message channel the page posts requests to.
inline constexpr const char* kBridgeChannel = "vorn";

// Where each web view lets the page post a request: a JavaScript expression that yields an
// object with postMessage(text), or a false value when the page runs without the host.
inline constexpr std::string_view kWebKitChannel =
    "window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorn";
inline constexpr std::string_view kWebView2Channel = "window.chrome && window.chrome.webview";

// Installs window.__VORN_IPC__ = { invoke(cmd, args), listen(event, handler) } at document
// start; requests go to `channel` (one of the expressions above), replies and events come back
// as the scripts below. The protocol is written once here; a backend brings only its channel.
std::string bridge_script(std::string_view channel);

// Requests from the page are read by the host core (args.h).
using vorn::BridgeRequest;
using vorn::parse_bridge_request;

// Settles the page's promise for `id`: resolved with `value` when `ok`, else rejected with it.
std::string settle_script(const Json& id, bool ok, const Json& value);

// Hands one event to the page's listeners of `event`.
std::string event_script(const std::string& event, const Json& payload);

// The start page with the host's answers to its first questions (Host::start_answers) in a
// JSON data block, <script id="vorn-start" type="application/json">, before </head>: a data
// block is never run, and no "<" of the values appears in it, so no text of theirs can end it.
// A page without </head> is returned as it is (the page then asks).
std::string start_page_with_answers(std::string_view html, const Json& answers);

// The start page showing `picture`, the page's stored picture of its signed-in first screen
// ({"html", "css"} as the page wrote it), in place of the splash: inert and hidden from
// assistive technology until the page's first render replaces it, its stylesheet in the head
// as <style id="vorn-picture-style">. The picture is admitted by an allowlist
// (picture_rules.h): its markup may hold only the elements and attributes the first screen is
// drawn with, its stylesheet nothing that ends the style element or fetches. A picture that
// cannot be read or is not admitted, and a page without the splash or a head, give the page as
// it is.
std::string start_page_with_picture(std::string_view html, std::string_view picture);

// The start page with the host's answers, and the picture of the first screen that comes only
// with them; nothing when `answers` cannot give them yet (the page then waits, for a while).
std::optional<std::string> start_page(std::string_view html,
                                      const std::function<std::optional<Json>()>& answers,
                                      const std::function<std::optional<std::string>()>& picture);

// Hands `address` to the page's deep-link entry as text: the script yields true when the page
// took it, false while the page has not defined its entry yet (the backend offers it again).
std::string deep_link_script(const std::string& address);

}  // namespace vorn::shell
