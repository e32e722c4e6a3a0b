#pragma once

// The web view that renders the embedded web UI: its two URI schemes (the UI's own files and
// the media cache), the bridge to the host, the navigation policy and permission answers.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"

namespace vorn::shell {

struct WebUiHooks {
  // Runs one bridge call; `done` may be called on any thread, exactly once.
  std::function<void(const std::string& cmd, const Json& args, std::function<void(Outcome)> done)>
      invoke;
  // Hands an address to the desktop (the system browser or mail program). Main thread.
  std::function<void(const std::string& uri)> open_in_system;
  // Where the per-user media folders and the web view's own storage live.
  Expected<std::filesystem::path> app_data_dir = fail("unset");
  // Content-Security-Policy sent with every document of the web UI.
  std::string content_security_policy;
  // The host's answers to the start page's first questions if it can give them now (main
  // thread); the page then draws its first screen without asking. A start page asked for
  // before they can be given waits for them (WebUi::start_answers_ready), for a bounded time.
  std::function<std::optional<Json>()> start_answers;
  // A picture of the first screen to show in the start page until the page draws; asked only
  // when start_answers gave answers (main thread).
  std::function<std::optional<std::string>()> start_picture;
};

class WebUi {
 public:
  explicit WebUi(WebUiHooks hooks);
  ~WebUi();
  WebUi(const WebUi&) = delete;
  WebUi& operator=(const WebUi&) = delete;

  GtkWidget* widget() const;
  void load(const std::string& uri);
  // start_answers can now answer: a start page waiting for it is served. Main thread only.
  void start_answers_ready();
  // Sends an event to the page's listeners. Main thread only.
  void emit(const std::string& event, const Json& payload);
  // Hands `address` to the page's deep-link entry as text, once the page has defined it (the
  // page may still be loading, or reloading). Addresses are delivered in the order given.
  // Main thread only.
  void open_deep_link(const std::string& address);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Opens a web or mail address with the desktop's default handler; failures are ignored.
void open_with_desktop(GtkWindow* parent, const std::string& uri);

}  // namespace vorn::shell
