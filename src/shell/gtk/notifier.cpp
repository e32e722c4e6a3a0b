#include "notifier.h"

#include <libnotify/notify.h>

#include "gobj.h"

namespace vorn::shell {

void show_notification(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init("Vorn")) return;
  auto n = adopt(notify_notification_new(title.c_str(), body.c_str(), nullptr));
  if (!n) return;
  GError* raw = nullptr;
  notify_notification_show(n.get(), &raw);
  GErrorPtr error(raw);
}

}  // namespace vorn::shell
