// vorn: the desktop program. One window with the web UI, a tray icon, and the host core behind
// the bridge. It reads no arguments, environment settings or configuration files: the service
// origin and the update key are fixed in the build.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "app_icon.h"
#include "app_paths.h"
#include "build_config.h"
#include "csp.h"
#include "desktop_platform.h"
#include "lib.h"
#include "main_window.h"
#include "tray.h"
#include "url_policy.h"
#include "web_ui.h"

namespace {

using namespace vorn;

int fatal(const std::string& why) {
  log_line("fatal: " + why);
  return 1;
}

// Background tasks may sit in network waits for seconds; they are dropped, not awaited, as the
// program's life ends with its window. A store statement already running finishes first, and
// none starts after it, so the database is never cut off mid-write by us.
[[noreturn]] void end_process(Host& host, int code) {
  auto store = host.db().lock();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int main() {
  log_line("run() start");
  if (!gtk_init_check(nullptr, nullptr)) return fatal("cannot open the display");
  if (auto st = shell::install_default_window_icon(); !st) return fatal(st.error());

  shell::DesktopPlatform platform(shell::app_data_dir_of_process());
  Host host(platform, HostOptions{build::kServiceOrigin, build::kUpdatePubkey, {}, {}});
  GtkWindow* window = nullptr;
  shell::WebUi ui(shell::WebUiHooks{
      [&host](const std::string& cmd, const Json& args, Host::Done done) {
        host.invoke(cmd, args, std::move(done));
      },
      [&window](const std::string& uri) { shell::open_with_desktop(window, uri); },
      platform.app_data_dir(),
      shell::content_security_policy(build::kServiceOrigin),
  });
  platform.attach(&ui);
  // The web view's helper processes take the better part of a second to come up; let them do
  // so while the store opens. Nothing the page asks is answered before the main loop runs,
  // which is after setup, so the page still meets a fully set-up host.
  ui.load(shell::kStartPage);

  try {
    host.setup();
  } catch (const std::exception& e) {
    return fatal(std::string("setup: ") + e.what());
  }

  auto tray = shell::Tray::create([&window](const std::string& item) {
    if (item == "show" && window != nullptr) shell::show_and_focus(window);
    if (item == "quit") gtk_main_quit();
  });
  if (!tray) return fatal(tray.error());

  window = shell::create_main_window(ui.widget(),
                                     {[&platform](bool focused) { platform.set_focused(focused); },
                                      [&window] {
                                        window = nullptr;
                                        gtk_main_quit();
                                      }});

  gtk_main();
  tray->reset();  // removes the icon file it wrote
  end_process(host, 0);
}
