#pragma once

// The GTK main window, with its size and place kept between starts.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace vorn::shell {

struct MainWindowHooks {
  // Called on the main thread whenever the window gains or loses the input focus.
  std::function<void(bool focused)> focus_changed;
  // Called once when the window is gone (closed by the user or the window manager).
  std::function<void()> closed;
};

// The window "main": title "vorn", decorated and resizable, showing `content`. It opens at
// 800 x 600, or with the size, place and maximised state kept in `placement_file` when that
// holds a usable one, and keeps them there as they change.
// The window owns the hooks; they live as long as it does.
GtkWindow* create_main_window(GtkWidget* content, MainWindowHooks hooks,
                              std::optional<std::filesystem::path> placement_file = std::nullopt);

// Shows the window (also when hidden or minimised) and gives it the focus.
void show_and_focus(GtkWindow* window);

}  // namespace vorn::shell
