#include "tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "desktop_session.h"
#include "gobj.h"
#include "linux_session.h"

namespace vorn::shell {

struct Tray::Parts {
  MenuHandler on_menu;
  std::unique_ptr<IconFile> icon;
  GObjectPtr<GtkWidget> menu;
  GObjectPtr<AppIndicator> indicator;
};

namespace {

constexpr const char* kItemIdKey = "vorn-item-id";

struct MenuItem {
  const char* id;
  const char* label;
};

void on_item_activated(GtkMenuItem* item, gpointer data) {
  const auto* handler = static_cast<const Tray::MenuHandler*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id != nullptr) (*handler)(id);
}

GObjectPtr<GtkWidget> build_menu(const Tray::MenuHandler& on_menu) {
  // A native menu speaks the desktop's language, whatever the page was set to.
  const ShellTexts& texts = shell_texts(desktop_language_of_process());
  const MenuItem items[] = {{"show", texts.tray_show}, {"quit", texts.tray_quit}};
  auto menu = retain(gtk_menu_new());
  for (const auto& [id, label] : items) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_object_set_data(G_OBJECT(item), kItemIdKey, const_cast<char*>(id));
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activated),
                     const_cast<Tray::MenuHandler*>(&on_menu));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
  }
  gtk_widget_show_all(menu.get());
  return menu;
}

}  // namespace

Tray::Tray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Tray::~Tray() = default;

Expected<std::unique_ptr<Tray>> Tray::create(MenuHandler on_menu) {
  auto icon = IconFile::from_default_window_icon();
  if (!icon) return fail("tray icon: " + icon.error());
  auto parts = std::make_unique<Parts>();
  parts->on_menu = std::move(on_menu);
  parts->icon = std::move(*icon);
  parts->menu = build_menu(parts->on_menu);
  const std::string theme_path = parts->icon->dir().string();
  parts->indicator = adopt(app_indicator_new_with_path(
      "main", parts->icon->name(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_path.c_str()));
  if (!parts->indicator) return fail("tray icon: cannot be created");
  app_indicator_set_title(parts->indicator.get(), "vorn");
  app_indicator_set_menu(parts->indicator.get(), GTK_MENU(parts->menu.get()));
  app_indicator_set_status(parts->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  return std::make_unique<Tray>(std::move(parts));
}

}  // namespace vorn::shell
