#pragma once

// The pieces of the GTK web view, one file each, and the state they share: the schemes that
// serve the embedded UI and the media cache (web_schemes.cpp), the bridge (web_bridge.cpp), the
// navigation, permission and context-menu rules with the view's settings (web_policy.cpp), and
// the page's script dialogs (script_dialogs.cpp). Only web_ui.cpp puts them together.

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "gobj.h"
#include "web_ui.h"

namespace vorn::shell {

struct SchemeData;

struct WebUi::State : std::enable_shared_from_this<WebUi::State> {
  WebUiHooks hooks;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  GObjectPtr<WebKitWebView> view;
  // The app scheme's data, owned by the context.
  SchemeData* app_scheme = nullptr;

  ~State() {
    if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
    if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
  }

  void run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Deep links waiting for the page's entry; the front one is being offered while `offering`.
  std::deque<std::string> links;
  bool offering = false;
  std::chrono::steady_clock::time_point offered_since;
  void offer_next_link();
};

// The context with the app and asset schemes registered; `app_scheme` is the app scheme's data.
GObjectPtr<WebKitWebContext> make_context(const WebUiHooks& hooks, SchemeData** app_scheme);
// Serves the start pages that were waiting for the host's answers.
void serve_waiting_start_pages(SchemeData* app_scheme);

// The bridge script injected at document start, and the page's requests handed to the host.
GObjectPtr<WebKitUserContentManager> make_content_manager(WebUi::State* state);

GObjectPtr<WebKitSettings> make_settings();
// Navigation, new windows, permissions and the context menu.
void connect_policies(WebKitWebView* view, WebUi::State* state);

// alert, confirm and prompt as the program's own dialogs.
void connect_script_dialogs(WebKitWebView* view);

}  // namespace vorn::shell
