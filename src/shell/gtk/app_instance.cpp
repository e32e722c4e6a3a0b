#include "app_instance.h"

#include "desktop_session.h"

namespace vorn::shell {

namespace {

constexpr const char* kOpenLinkAction = "open-link";

#if GLIB_CHECK_VERSION(2, 74, 0)
constexpr GApplicationFlags kFlags = G_APPLICATION_DEFAULT_FLAGS;
#else
constexpr GApplicationFlags kFlags = G_APPLICATION_FLAGS_NONE;
#endif

void on_activate(GApplication*, gpointer data) {
  auto* hooks = static_cast<AppInstance::Hooks*>(data);
  if (hooks->raise) hooks->raise();
}

// Any client of the session bus can call this, so the text is checked again here.
void on_open_link(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* hooks = static_cast<AppInstance::Hooks*>(data);
  if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  gsize length = 0;
  const char* text = g_variant_get_string(parameter, &length);
  const std::string address(text, length);
  if (is_deep_link_text(address) && hooks->open_link) hooks->open_link(address);
}

}  // namespace

AppInstance::AppInstance(const char* app_id)
    : app_(adopt(gtk_application_new(app_id, kFlags))), hooks_(std::make_unique<Hooks>()) {}

AppInstance::~AppInstance() {
  if (app_) g_signal_handlers_disconnect_by_data(app_.get(), hooks_.get());
}

Expected<AppInstance::Role> AppInstance::claim(Hooks hooks) {
  *hooks_ = std::move(hooks);
  g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), hooks_.get());
  auto action = adopt(g_simple_action_new(kOpenLinkAction, G_VARIANT_TYPE_STRING));
  g_signal_connect(action.get(), "activate", G_CALLBACK(on_open_link), hooks_.get());
  g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(action.get()));

  GError* raw = nullptr;
  const bool registered = g_application_register(G_APPLICATION(app_.get()), nullptr, &raw);
  GErrorPtr error(raw);
  if (!registered) return fail(error ? error->message : "cannot register the application");
  return g_application_get_is_remote(G_APPLICATION(app_.get())) ? Role::Remote : Role::Primary;
}

void AppInstance::hand_over(const std::optional<std::string>& link) {
  auto* app = G_APPLICATION(app_.get());
  // The window first, so the page is in front when the address arrives.
  g_application_activate(app);
  if (link) {
    g_action_group_activate_action(G_ACTION_GROUP(app), kOpenLinkAction,
                                   g_variant_new_string(link->c_str()));
  }
  if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

}  // namespace vorn::shell
