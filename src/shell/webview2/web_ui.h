#pragma once

// The WebView2 web view that renders the embedded web UI: its two schemes (the UI's own files
// and the media cache), the bridge to the host, the navigation, permission and context-menu
// rules and the page's script dialogs. The same rules as the GTK backend, from src/shell.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"
#include "loader.h"
#include "web_ui_hooks.h"

namespace vorn::shell {

class WebUi {
 public:
  explicit WebUi(WebUiHooks hooks);
  ~WebUi();
  WebUi(const WebUi&) = delete;
  WebUi& operator=(const WebUi&) = delete;

  // Starts making the environment (its data in `user_data_folder`) and the view inside
  // `window`, which then loads the start page. Window thread only, like everything below.
  Status create(const WebView2Loader& loader, HWND window,
                const std::filesystem::path& user_data_folder);
  // The window's client area changed.
  void resize(RECT client);
  // The window got the keyboard focus: the page takes it.
  void focus();
  // start_answers can now answer: a start page waiting for it is served.
  void start_answers_ready();
  // Sends an event to the page's listeners.
  void emit(const std::string& event, const Json& payload);
  // Hands `address` to the page's deep-link entry as text, once the page has defined it.
  void open_deep_link(const std::string& address);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorn::shell
