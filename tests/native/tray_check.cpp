// vorn-tray-check: the tray icon as a desktop's tray sees it. Plays the StatusNotifier watcher
// on a private session bus, starts the real program, reads the icon it registers, then uses its
// menu: "显示 vorn" must give the window the focus and "退出" must end the program with 0. The
// menu follows the desktop's language: run once in a Chinese locale and once in an English one.
//
//   xvfb-run -a dbus-run-session -- vorn-tray-check <path-to-vorn>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "xprobe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr const char* kWatcherXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  failures += ok ? 0 : 1;
}

struct Item {
  std::string bus_name;
  std::string path;
};

struct Watcher {
  std::optional<Item> item;
};

void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    // Items pass either their object path (with the sender as bus name) or a bus name.
    const std::string s = service;
    watcher->item = s.starts_with('/') ? Item{sender, s} : Item{s, "/StatusNotifierItem"};
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                          GError**, gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

const GDBusInterfaceVTable kVtable = {on_method, on_get_property, nullptr, {}};

// Runs the main loop until `done` holds or the time is up.
template <class F>
bool iterate_until(F done, seconds timeout) {
  const auto end = steady_clock::now() + timeout;
  while (!done()) {
    if (steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

GVariant* call(GDBusConnection* bus, const Item& item, const char* path, const char* iface,
               const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, item.bus_name.c_str(), path, iface, method, args, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error != nullptr) {
    std::printf("     %s.%s: %s\n", iface, method, error->message);
    g_error_free(error);
  }
  return reply;
}

std::map<std::string, std::string> item_properties(GDBusConnection* bus, const Item& item) {
  std::map<std::string, std::string> props;
  GVariant* reply = call(bus, item, item.path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  if (reply == nullptr) return props;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a{sv})", &iter);
  const char* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
      props[key] = g_variant_get_string(value, nullptr);
    }
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return props;
}

// The menu's top-level entries, label -> id, in order of appearance joined into `order`.
std::map<std::string, int> menu_entries(GDBusConnection* bus, const Item& item,
                                        const std::string& menu, std::string& order) {
  std::map<std::string, int> entries;
  GVariant* reply = call(bus, item, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
  if (reply == nullptr) return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) {
      entries[label] = id;
      order += std::string(order.empty() ? "" : ", ") + label;
    }
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

void click(GDBusConnection* bus, const Item& item, const std::string& menu, int id) {
  GVariant* reply = call(bus, item, menu.c_str(), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (reply != nullptr) g_variant_unref(reply);
}

bool is_png(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char sig[8] = {};
  in.read(sig, sizeof sig);
  return in && std::string(sig, 8) == "\x89PNG\r\n\x1a\n";
}

pid_t launch(const char* vorn, const fs::path& home, const char* lang) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANGUAGE");
  setenv("LANG", lang, 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  execl(vorn, vorn, static_cast<char*>(nullptr));
  _exit(127);
}

std::optional<int> wait_exit(pid_t pid, seconds timeout) {
  const auto end = steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Locale {
  const char* lang;
  std::string show;
  std::string quit;
};

int run(const char* vorn, GDBusConnection* bus, Watcher& watcher, const fs::path& home,
        const Locale& locale) {
  std::printf("--- LANG=%s\n", locale.lang);
  watcher.item.reset();
  const pid_t pid = launch(vorn, home, locale.lang);
  vorn::xprobe::Probe probe;
  const bool registered = iterate_until([&] { return watcher.item.has_value(); }, seconds(30));
  check(registered, "the program registers a tray item");
  if (!registered) {
    kill(pid, SIGKILL);
    return 1;
  }
  auto props = item_properties(bus, *watcher.item);
  check(props["Id"] == "main", "tray item id is \"main\" (got \"" + props["Id"] + "\")");
  check(props["Status"] == "Active", "tray item is active (got \"" + props["Status"] + "\")");
  const fs::path icon = fs::path(props["IconThemePath"]) / (props["IconName"] + ".png");
  check(!props["IconName"].empty() && is_png(icon),
        "tray icon is a PNG file (" + icon.string() + ")");

  std::string order;
  auto entries = menu_entries(bus, *watcher.item, props["Menu"], order);
  const std::string show = locale.show, quit = locale.quit;
  check(order == show + ", " + quit,
        "menu holds \"" + show + "\" then \"" + quit + "\" (got \"" + order + "\")");

  auto window = vorn::xprobe::poll([&] { return probe.find_window("vorn"); }, seconds(30));
  check(window.has_value(), "the window is shown");
  if (window && entries.count(show)) {
    probe.focus_root();
    const bool moved_away = !probe.has_focus(*window);
    click(bus, *watcher.item, props["Menu"], entries[show]);
    const bool focused = vorn::xprobe::poll(
                             [&]() -> std::optional<bool> {
                               if (probe.has_focus(*window)) return true;
                               return std::nullopt;
                             },
                             seconds(10))
                             .has_value();
    check(moved_away && focused, "\"" + show + "\" gives the window the focus");
  }
  if (entries.count(quit)) click(bus, *watcher.item, props["Menu"], entries[quit]);
  const auto status = wait_exit(pid, seconds(15));
  check(status == 0, "\"" + quit + "\" ends the program with status 0 (got " +
                         (status ? std::to_string(*status) : std::string("still running")) + ")");
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: vorn-tray-check <path-to-vorn>  (under xvfb-run and dbus-run-session)\n");
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "vorn-tray-check: no session bus: %s\n", error->message);
    return 2;
  }
  Watcher watcher;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &kVtable,
                                    &watcher, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (owned == nullptr) {
    std::fprintf(stderr, "vorn-tray-check: cannot own the watcher name: %s\n", error->message);
    return 2;
  }
  g_variant_unref(owned);

  const fs::path home = fs::temp_directory_path() / ("vorn-tray-check-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  int rc = 0;
  for (const Locale& locale :
       {Locale{"zh_CN.UTF-8", "显示 vorn", "退出"}, Locale{"en_US.UTF-8", "Show vorn", "Quit"}}) {
    rc |= run(argv[1], bus, watcher, home, locale);
  }
  fs::remove_all(home);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return rc;
}
