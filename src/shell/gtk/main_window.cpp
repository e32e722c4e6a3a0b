#include "main_window.h"

#include <memory>
#include <system_error>
#include <vector>

#include "window_placement.h"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateKey = "vorn-main-window-state";
// A drag or resize sends a stream of changes; the file is written once things settle.
constexpr guint kSaveDelayMs = 500;

struct WindowState {
  MainWindowHooks hooks;
  std::optional<fs::path> placement_file;
  WindowPlacement placement;  // the size and place of the window when not maximised
  guint save_source = 0;
};

WindowState& state_of(gpointer window) {
  return *static_cast<WindowState*>(g_object_get_data(G_OBJECT(window), kStateKey));
}

std::vector<Rect> monitor_work_areas() {
  std::vector<Rect> areas;
  GdkDisplay* display = gdk_display_get_default();
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

void save_placement(WindowState& s) {
  if (s.save_source != 0) {
    g_source_remove(s.save_source);
    s.save_source = 0;
  }
  if (s.placement_file) write_placement_file(*s.placement_file, s.placement);
}

gboolean on_save_due(gpointer window) {
  auto& s = state_of(window);
  s.save_source = 0;
  save_placement(s);
  return G_SOURCE_REMOVE;
}

void schedule_save(GtkWidget* window) {
  auto& s = state_of(window);
  if (s.placement_file && s.save_source == 0) {
    s.save_source = g_timeout_add(kSaveDelayMs, on_save_due, window);
  }
}

bool is_maximized_or_fullscreen(GtkWidget* window) {
  GdkWindow* w = gtk_widget_get_window(window);
  if (w == nullptr) return false;
  const auto st = gdk_window_get_state(w);
  return (st & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
}

// A maximised window keeps the size and place it had before, so unmaximising after the next
// start restores them.
gboolean on_configure(GtkWidget* window, GdkEventConfigure*, gpointer) {
  if (!is_maximized_or_fullscreen(window)) {
    auto& s = state_of(window);
    gtk_window_get_size(GTK_WINDOW(window), &s.placement.width, &s.placement.height);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    s.placement.position = std::pair{x, y};
    schedule_save(window);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget* window, GdkEventWindowState* event, gpointer) {
  auto& s = state_of(window);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized != s.placement.maximized) {
    s.placement.maximized = maximized;
    schedule_save(window);
  }
  return FALSE;
}

void on_active_changed(GObject* window, GParamSpec*, gpointer) {
  auto& hooks = state_of(window).hooks;
  if (hooks.focus_changed) hooks.focus_changed(gtk_window_is_active(GTK_WINDOW(window)));
}

void on_destroy(GtkWidget* window, gpointer) {
  auto& s = state_of(window);
  if (s.save_source != 0) save_placement(s);
  if (s.hooks.closed) s.hooks.closed();
}

void free_state(gpointer data) {
  std::unique_ptr<WindowState> owned(static_cast<WindowState*>(data));
  if (owned->save_source != 0) g_source_remove(owned->save_source);
}

}  // namespace

GtkWindow* create_main_window(GtkWidget* content, MainWindowHooks hooks,
                              std::optional<fs::path> placement_file) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), "vorn");
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);

  auto state = std::make_unique<WindowState>();
  state->hooks = std::move(hooks);
  state->placement_file = std::move(placement_file);
  if (state->placement_file) {
    state->placement =
        placement_from_saved(read_placement_file(*state->placement_file), monitor_work_areas());
  }
  const WindowPlacement& p = state->placement;
  gtk_window_set_default_size(GTK_WINDOW(window), p.width, p.height);
  if (p.position) gtk_window_move(GTK_WINDOW(window), p.position->first, p.position->second);
  if (p.maximized) gtk_window_maximize(GTK_WINDOW(window));
  g_object_set_data_full(G_OBJECT(window), kStateKey, state.release(), free_state);

  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show_all(window);
  return GTK_WINDOW(window);
}

void show_and_focus(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

}  // namespace vorn::shell
