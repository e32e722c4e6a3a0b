#include "main_window.h"

#include <memory>

namespace vorn::shell {

namespace {

constexpr const char* kHooksKey = "vorn-main-window-hooks";

MainWindowHooks& hooks_of(gpointer window) {
  return *static_cast<MainWindowHooks*>(g_object_get_data(G_OBJECT(window), kHooksKey));
}

void on_active_changed(GObject* window, GParamSpec*, gpointer) {
  auto& hooks = hooks_of(window);
  if (hooks.focus_changed) hooks.focus_changed(gtk_window_is_active(GTK_WINDOW(window)));
}

void on_destroy(GtkWidget* window, gpointer) {
  auto& hooks = hooks_of(window);
  if (hooks.closed) hooks.closed();
}

void free_hooks(gpointer data) {
  std::unique_ptr<MainWindowHooks> owned(static_cast<MainWindowHooks*>(data));
}

}  // namespace

GtkWindow* create_main_window(GtkWidget* content, MainWindowHooks hooks) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), "vorn");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
  auto box = std::make_unique<MainWindowHooks>(std::move(hooks));
  g_object_set_data_full(G_OBJECT(window), kHooksKey, box.release(), free_hooks);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show_all(window);
  return GTK_WINDOW(window);
}

void show_and_focus(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

}  // namespace vorn::shell
