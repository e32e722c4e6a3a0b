#pragma once

// The GTK backend's Platform: events to the page, notifications to the desktop.

#include <atomic>
#include <filesystem>

#include "base/platform.h"
#include "web_ui.h"

namespace vorn::shell {

// The host core's view of the desktop: events go to the web UI, notifications to the desktop.
// Callable from any thread; GTK work is handed to the main thread.
class DesktopPlatform final : public Platform {
 public:
  explicit DesktopPlatform(Expected<std::filesystem::path> app_dir)
      : app_dir_(std::move(app_dir)) {}

  void emit(const std::string& event, const Json& payload) override;
  void notify(const std::string& title, const std::string& body) override;
  bool main_window_focused() const override { return focused_.load(); }
  Expected<std::filesystem::path> app_data_dir() const override { return app_dir_; }

  // Main thread only. Events emitted before a page is attached have no listener anyway.
  void attach(WebUi* ui) { ui_ = ui; }
  void set_focused(bool focused) { focused_.store(focused); }

 private:
  const Expected<std::filesystem::path> app_dir_;
  std::atomic<bool> focused_{false};
  WebUi* ui_ = nullptr;  // touched on the main thread only
};

}  // namespace vorn::shell
