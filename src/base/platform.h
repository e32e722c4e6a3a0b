#pragma once

// What a front end (the desktop window shell or the test harness) gives the host core.

#include <filesystem>
#include <string>

#include "base/expected.h"
#include "base/json.h"

namespace vorn {

// What the host core needs from a front end (the desktop window shell or the test harness).
// Every member may be called from any thread; implementations hand work to their own thread.
class Platform {
 public:
  virtual ~Platform() = default;
  // Sends a named event with its payload to every window.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Raises a desktop notification.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Whether the main window has the input focus.
  virtual bool main_window_focused() const = 0;
  // The app data folder, or the text of why it cannot be resolved.
  virtual Expected<std::filesystem::path> app_data_dir() const = 0;
};

}  // namespace vorn
