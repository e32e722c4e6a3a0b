#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace vorn::shell {

struct MainWindowHooks {
  // Called on the main thread whenever the window gains or loses the input focus.
  std::function<void(bool focused)> focus_changed;
  // Called once when the window is gone (closed by the user or the window manager).
  std::function<void()> closed;
};

// The window "main": title "vorn", 800 x 600, decorated and resizable, showing `content`.
// The window owns the hooks; they live as long as it does.
GtkWindow* create_main_window(GtkWidget* content, MainWindowHooks hooks);

// Shows the window and gives it the focus.
void show_and_focus(GtkWindow* window);

}  // namespace vorn::shell
