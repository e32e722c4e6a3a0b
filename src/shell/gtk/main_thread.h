#pragma once

// The one way from any thread onto the GTK main thread.

#include <functional>

namespace vorn::shell {

// Runs `fn` on the GTK main thread: at once when called there, else from the main loop soon.
// Anything that touches GTK or the web view from host callbacks goes through here.
void run_on_main(std::function<void()> fn);

}  // namespace vorn::shell
