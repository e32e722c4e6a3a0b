#pragma once

// Work handed to the window thread from any thread, through a message-only window it owns.

#include <chrono>
#include <functional>

#include "base/expected.h"

namespace vorn::shell {

// Makes the calling thread the window thread. Once, before the first `run_on_ui`.
Status start_ui_thread();

// Runs `job` on the window thread's message loop, in the order given. Jobs given before
// start_ui_thread or after the thread stopped listening are dropped.
void run_on_ui(std::function<void()> job);

// Runs `job` on the window thread once `delay` has passed. Window thread only.
void run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> job);

}  // namespace vorn::shell
