// vorn: the desktop program. One window with the web UI, a tray icon, and the host core behind
// the bridge. It reads no arguments, environment settings or configuration files: the service
// origin and the update key are fixed in the build.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Page requests that arrive while the store is still opening wait here, in their order, and go
// to the host once it is set up. Main thread only.
struct SetupGate {
  struct Call {
    std::string cmd;
    Json args;
    Host::Done done;
  };
  bool ready = false;
  std::vector<Call> waiting;
};

// Queued with g_idle_add rather than run_on_main: before the main loop runs, nothing owns the
// main context and run_on_main would run the job on the calling (setup) thread.
void on_main_later(std::function<void()> job) {
  auto* owned = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

int main() {
  log_line("run() start");
  if (!gtk_init_check(nullptr, nullptr)) return fatal("cannot open the display");
  if (auto st = shell::install_default_window_icon(); !st) return fatal(st.error());

  shell::DesktopPlatform platform(shell::app_data_dir_of_process());
  Host host(platform, HostOptions{build::kServiceOrigin, build::kUpdatePubkey, {}, {}});
  GtkWindow* window = nullptr;
  SetupGate gate;
  shell::WebUi ui(shell::WebUiHooks{
      [&host, &gate](const std::string& cmd, const Json& args, Host::Done done) {
        if (!gate.ready) {
          gate.waiting.push_back({cmd, args, std::move(done)});
          return;
        }
        host.invoke(cmd, args, std::move(done));
      },
      [&window](const std::string& uri) { shell::open_with_desktop(window, uri); },
      platform.app_data_dir(),
      shell::content_security_policy(build::kServiceOrigin),
  });
  platform.attach(&ui);
  // The web view's helper processes, the page and the window come up while the store opens
  // (its key derivation alone takes a noticeable time) on a thread of its own. The page's
  // requests wait at the gate until then, so it still meets a fully set-up host.
  ui.load(shell::kStartPage);
  std::thread setup([&host, &gate] {
    try {
      host.setup();
    } catch (const std::exception& e) {
      fatal(std::string("setup: ") + e.what());
      std::fflush(nullptr);
      std::_Exit(1);
    }
    on_main_later([&host, &gate] {
      gate.ready = true;
      for (auto& call : gate.waiting) host.invoke(call.cmd, call.args, std::move(call.done));
      gate.waiting.clear();
    });
  });

  auto tray = shell::Tray::create([&window](const std::string& item) {
    if (item == "show" && window != nullptr) shell::show_and_focus(window);
    if (item == "quit") gtk_main_quit();
  });
  if (!tray) {
    setup.join();
    return fatal(tray.error());
  }

  window = shell::create_main_window(ui.widget(),
                                     {[&platform](bool focused) { platform.set_focused(focused); },
                                      [&window] {
                                        window = nullptr;
                                        gtk_main_quit();
                                      }});

  gtk_main();
  tray->reset();  // removes the icon file it wrote
  setup.join();   // the store must be open before it can be closed safely
  end_process(host, 0);
}
