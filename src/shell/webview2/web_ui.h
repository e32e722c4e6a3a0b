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

namespace vorn::shell {

struct WebUiHooks {
  // Runs one bridge call; `done` may be called on any thread, exactly once.
  std::function<void(const std::string& cmd, const Json& args, std::function<void(Outcome)> done)>
      invoke;
  // Hands an address to the desktop (the system browser or mail program). Window thread.
  std::function<void(const std::string& uri)> open_in_system;
  // Where the per-user media folders live.
  Expected<std::filesystem::path> app_data_dir = fail("unset");
  // Content-Security-Policy sent with every document of the web UI.
  std::string content_security_policy;
  // The host's answers to the start page's first questions if it can give them now; a start
  // page asked for before then waits for them (WebUi::start_answers_ready), for a bounded time.
  std::function<std::optional<Json>()> start_answers;
  // A picture of the first screen to show until the page draws; asked only with answers.
  std::function<std::optional<std::string>()> start_picture;
  // The web view could not be made (the runtime is broken or went away): the text says why.
  std::function<void(const std::string& why)> failed;
};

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
