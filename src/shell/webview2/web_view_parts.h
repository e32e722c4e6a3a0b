#pragma once

// The pieces of the WebView2 web view, one file each, and the state they share: the schemes
// (web_resources.cpp), the navigation, permission, context-menu and dialog rules
// (web_policy.cpp). web_ui.cpp makes the view and the bridge and puts them together.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "com.h"
#include "web_ui.h"

namespace vorn::shell {

struct WebUi::State : std::enable_shared_from_this<WebUi::State> {
  WebUiHooks hooks;
  HWND window = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;

  // Start pages asked for before the host could answer, completed once it can or at the
  // deadline.
  struct WaitingPage {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  std::vector<WaitingPage> waiting_pages;
  UINT_PTR page_deadline = 0;

  // Deep links waiting for the page's entry; the front one is being offered while `offering`.
  std::deque<std::string> links;
  bool offering = false;
  std::chrono::steady_clock::time_point offered_since;

  void run_script(const std::string& script);
  void offer_next_link();
  void serve_waiting_pages();
};

// Registers the app and asset schemes' request handler on the view.
HRESULT connect_resources(WebUi::State& state);

// Navigation, new windows, permissions, the context menu and script dialogs.
HRESULT connect_policies(WebUi::State& state);

// The view's settings: no developer tools, browser shortcuts or built-in dialogs.
HRESULT apply_settings(ICoreWebView2* view);

}  // namespace vorn::shell
