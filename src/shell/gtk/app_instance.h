#pragma once

// One running copy per desktop session: the program claims its application id on the session
// bus. A later start finds the id taken, asks the running copy to show its window (and hands it
// a vorn: address, if it was given one) and ends.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.h"
#include "base/json.h"
#include "gobj.h"

namespace vorn::shell {

class AppInstance {
 public:
  struct Hooks {
    // Another start asked for the window. Main thread.
    std::function<void()> raise;
    // Another start (or the desktop) handed over an address that passed `is_deep_link_text`.
    std::function<void(const std::string& address)> open_link;
  };

  enum class Role { Primary, Remote };

  // `app_id` is the reverse-DNS identifier, which desktops also match windows and launchers by.
  explicit AppInstance(const char* app_id);
  ~AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  // Claims the id. Without a session bus this copy counts as the primary one; the instance lock
  // in the app data folder then still keeps a second copy off the stores.
  Expected<Role> claim(Hooks hooks);

  // Remote only: asks the running copy to show its window and open `link`, and waits until the
  // requests have left.
  void hand_over(const std::optional<std::string>& link);

  GtkApplication* application() const { return app_.get(); }

 private:
  GObjectPtr<GtkApplication> app_;
  std::unique_ptr<Hooks> hooks_;
};

}  // namespace vorn::shell
