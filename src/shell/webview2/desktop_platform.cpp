#include "desktop_platform.h"

#include "ui_thread.h"

namespace vorn::shell {

void DesktopPlatform::emit(const std::string& event, const Json& payload) {
  run_on_ui([this, event, payload] {
    if (ui_ != nullptr) ui_->emit(event, payload);
  });
}

void DesktopPlatform::notify(const std::string& title, const std::string& body) {
  run_on_ui([this, title, body] {
    if (tray_ != nullptr) tray_->notify(title, body);
  });
}

}  // namespace vorn::shell
