#pragma once

// One running copy per user session: the first start owns a named mutex and a message-only
// window; a later start finds the mutex taken, hands its vorn: address (or nothing, to bring the
// window to the front) to that window with WM_COPYDATA, and ends.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.h"

namespace vorn::shell {

class AppInstance {
 public:
  struct Hooks {
    // Another start asked for the window. Window thread.
    std::function<void()> raise;
    // Another start handed over an address that passed `is_deep_link_text`. Window thread.
    std::function<void(const std::string& address)> open_link;
  };

  enum class Role { Primary, Remote };

  // `name` tells copies of the same program (the application identifier).
  explicit AppInstance(std::wstring name);
  ~AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  // Primary: this copy owns the session's mutex and now listens for later starts (on the
  // calling thread's message loop). Remote: another copy owns it.
  Expected<Role> claim(Hooks hooks);

  // Remote only: lets the running copy take the foreground and hands it `link`, waiting at most
  // `wait` for its window to appear (it may be starting at this moment) and to take the text.
  Status hand_over(const std::optional<std::string>& link, std::chrono::milliseconds wait);

  struct Listener;

 private:
  std::wstring name_;
  HANDLE mutex_ = nullptr;
  std::unique_ptr<Listener> listener_;
};

}  // namespace vorn::shell
