#include "desktop_platform.h"

#include "main_thread.h"
#include "notifier.h"

namespace vorn::shell {

void DesktopPlatform::emit(const std::string& event, const Json& payload) {
  run_on_main([this, event, payload] {
    if (ui_ != nullptr) ui_->emit(event, payload);
  });
}

void DesktopPlatform::notify(const std::string& title, const std::string& body) {
  run_on_main([title, body] { show_notification(title, body); });
}

}  // namespace vorn::shell
