#pragma once

// The content security policy of the web UI's documents, the same for every window backend.

#include <string>
#include <string_view>

namespace vorn::shell {

// The Content-Security-Policy sent with every document of the web UI. `service_origin` is the
// build's service origin ("https://host[:port]" or "http://..."); its ws/wss twin is derived
// from it. Media files are allowed from the "asset:" scheme that serves the media cache, which
// the page may also read (connect-src) to play voice files from in-memory copies (blob:). No
// base element, plugin, form submission or frame is allowed at all.
std::string content_security_policy(std::string_view service_origin);

}  // namespace vorn::shell
