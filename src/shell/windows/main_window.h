#pragma once

// The program's one top-level window "main": its size, place and maximised state kept between
// starts in the app data folder, the web view filling it.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "base/expected.h"

namespace vorn::shell {

struct MainWindowHooks {
  // The client area changed size; the web view follows it.
  std::function<void(RECT client)> resized;
  // The window took or lost the keyboard focus.
  std::function<void(bool focused)> focus_changed;
  // The window was closed: the program ends.
  std::function<void()> closed;
};

// Creates and shows the window titled "vorn" with the program icon. Window thread only.
Expected<HWND> create_main_window(HICON icon, MainWindowHooks hooks,
                                  std::optional<std::filesystem::path> placement_file);

// Shows the window if hidden or minimised and brings it to the front.
void show_and_focus(HWND window);

}  // namespace vorn::shell
