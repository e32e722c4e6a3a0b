#pragma once

// Desktop notifications through libnotify.

#include <string>

namespace vorn::shell {

// Shows a desktop notification. Main thread only; a missing notification service is ignored
// (there is nothing the user could do about it from here).
void show_notification(const std::string& title, const std::string& body);

}  // namespace vorn::shell
