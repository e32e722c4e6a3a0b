#pragma once

// The Windows backend's Platform: events to the page, notifications from the tray icon.

#include <atomic>
#include <filesystem>

#include "base/platform.h"
#include "tray.h"
#include "web_ui.h"

namespace vorn::shell {

// Callable from any thread; the window's work is handed to the window thread.
class DesktopPlatform final : public Platform {
 public:
  explicit DesktopPlatform(Expected<std::filesystem::path> app_dir)
      : app_dir_(std::move(app_dir)) {}

  void emit(const std::string& event, const Json& payload) override;
  void notify(const std::string& title, const std::string& body) override;
  bool main_window_focused() const override { return focused_.load(); }
  Expected<std::filesystem::path> app_data_dir() const override { return app_dir_; }

  // Window thread only. Events before a page is attached have no listener anyway, and
  // notifications before the tray exists have nowhere to show.
  void attach(WebUi* ui) { ui_ = ui; }
  void attach(Tray* tray) { tray_ = tray; }
  void set_focused(bool focused) { focused_.store(focused); }

 private:
  const Expected<std::filesystem::path> app_dir_;
  std::atomic<bool> focused_{false};
  WebUi* ui_ = nullptr;   // window thread only
  Tray* tray_ = nullptr;  // window thread only
};

}  // namespace vorn::shell
