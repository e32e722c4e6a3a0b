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
#include "web_ui_hooks.h"

namespace vorn::shell {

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
