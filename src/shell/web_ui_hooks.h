#pragma once

// What a window backend's web view takes from the program, the same for every backend.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"

namespace vorn::shell {

struct WebUiHooks {
  // Runs one bridge call; `done` may be called on any thread, exactly once.
  std::function<void(const std::string& cmd, const Json& args, std::function<void(Outcome)> done)>
      invoke;
  // Hands an address to the desktop (the system browser or mail program). Window thread.
  std::function<void(const std::string& uri)> open_in_system;
  // Where the per-user media folders (and the web view's own storage) live.
  Expected<std::filesystem::path> app_data_dir = fail("unset");
  // Content-Security-Policy sent with every document of the web UI.
  std::string content_security_policy;
  // The host's answers to the start page's first questions if it can give them now (window
  // thread); the page then draws its first screen without asking. A start page asked for
  // before they can be given waits for them (start_answers_ready), for a bounded time.
  std::function<std::optional<Json>()> start_answers;
  // A picture of the first screen to show in the start page until the page draws; asked only
  // when start_answers gave answers (window thread).
  std::function<std::optional<std::string>()> start_picture;
  // The web view could not be made after all (a backend whose view is made asynchronously):
  // the text says why. Window thread.
  std::function<void(const std::string& why)> failed;
};

}  // namespace vorn::shell
