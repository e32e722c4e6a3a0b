// vorn: the desktop program. One window with the web UI, a tray icon, and the host core behind
// the bridge; one running copy per desktop session. It reads no settings from arguments, the
// environment or configuration files (the service origin and the update key are fixed in the
// build); the one argument it takes is a vorn: address, which goes to the page as text.

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "app/setup_gate.h"
#include "app_icon.h"
#include "app_instance.h"
#include "app_paths.h"
#include "base/log.h"
#include "build_config.h"
#include "csp.h"
#include "desktop_platform.h"
#include "desktop_session.h"
#include "linux_session.h"
#include "main_window.h"
#include "tray.h"
#include "update/hand_over.h"
#include "url_policy.h"
#include "web_ui.h"
#include "window_placement.h"

namespace {

using namespace vorn;

// Ends a start that never opened the store; unwinding would only tear down what the process's
// end releases anyway (and GLib complains about an application id dropped while registered).
[[noreturn]] void leave(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

int fatal(const std::string& why) {
  log_line("fatal: " + why);
  return 1;
}

// Background tasks may sit in network waits for seconds; they are dropped, not awaited, as the
// program's life ends with its window. A store statement already running finishes first, and
// none starts after it, so the database is never cut off mid-write by us.
[[noreturn]] void end_process(Host& host, int code) {
  auto store = host.db().lock();
  update::start_pending_installer();
  std::fflush(nullptr);
  std::_Exit(code);
}

// Another session of the same user (another display, another session bus) runs Vorn on the
// same stores; this copy cannot reach its window, so it says so instead of opening them too.
[[noreturn]] void refuse_second_copy() {
  log_line("another copy of vorn holds the app data folder; this one ends");
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      shell::shell_texts(shell::desktop_language_of_process()).running_elsewhere);
  gtk_window_set_title(GTK_WINDOW(dialog), "Vorn");
  gtk_dialog_add_button(GTK_DIALOG(dialog),
                        shell::shell_texts(shell::desktop_language_of_process()).ok,
                        GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  leave(1);
}

gboolean run_job_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Queued with g_idle_add rather than run_on_main: before the main loop runs, nothing owns the
// main context and run_on_main would run the job on the calling (setup) thread.
void on_main_later(std::function<void()> job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job_once, new std::function<void()>(std::move(job)),
                  drop_job);
}

void on_main_after(std::chrono::milliseconds delay, std::function<void()> job) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_job_once,
                     new std::function<void()>(std::move(job)), drop_job);
}

// Long enough for a start's page to be drawn; the tray is not what a start waits for.
constexpr std::chrono::milliseconds kTrayAfter{1500};

// The store's opening (a key derivation of a few hundred milliseconds of CPU) runs while the web
// view's processes start; on a machine with few cores it would take their time. At a lower
// priority it takes what they leave, which is usually enough to be ready before the page asks.
// Threads this one starts (the store's background check, the start-up beacon's client) inherit
// the priority, as background work should. Linux gives each thread its own nice value.
void yield_to_start() {
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) != 0)
    log_line(std::string("setup thread keeps its priority: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  log_line("run() start");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<std::string> link = shell::deep_link_from_args(args);
  if (!gtk_init_check(nullptr, nullptr)) return fatal("cannot open the display");

  // Before anything touches the app data folder: a later start only wakes the running copy.
  shell::AppInstance instance(build::kIdentifier);
  GtkWindow* window = nullptr;
  shell::WebUi* page = nullptr;
  auto role = instance.claim({
      [&window] {
        if (window != nullptr) shell::show_and_focus(window);
      },
      [&page](const std::string& address) {
        if (page != nullptr) page->open_deep_link(address);
      },
  });
  if (!role) log_line("single instance: " + role.error());
  if (role && *role == shell::AppInstance::Role::Remote) {
    instance.hand_over(link);
    log_line("vorn already runs in this session: its window was asked to the front");
    leave(0);
  }

  const auto app_dir = shell::app_data_dir_of_process();
  std::optional<shell::FileLock> instance_lock;
  if (app_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*app_dir, ec);
    auto lock = shell::FileLock::try_acquire(*app_dir / shell::kInstanceLockName);
    if (!lock) {
      log_line("instance lock: " + lock.error());
    } else if (!lock->has_value()) {
      refuse_second_copy();
    } else {
      instance_lock = std::move(*lock);
    }
  }

  if (auto st = shell::install_default_window_icon(); !st) return fatal(st.error());

  shell::DesktopPlatform platform(app_dir);
  Host host(platform, HostOptions{build::kServiceOrigin, build::kUpdatePubkey, {}, {}});
  SetupGate gate(host);  // main thread only
  // The web view's helper processes, the page and the window come up while the store opens
  // (its key derivation alone takes a noticeable time) on a thread of its own. The page's
  // requests wait at the gate until then, so it still meets a fully set-up host; the start
  // page itself waits a little for the store, to come with the first screen's answers. Events
  // of the setup reach the page through the main loop, which runs once all is in place.
  std::thread setup([&host, &gate, &page] {
    yield_to_start();
    try {
      host.setup();
    } catch (const std::exception& e) {
      fatal(std::string("setup: ") + e.what());
      std::fflush(nullptr);
      std::_Exit(1);
    }
    on_main_later([&gate, &page] {
      gate.open();
      if (page != nullptr) page->start_answers_ready();
    });
  });
  shell::WebUi ui(shell::WebUiHooks{
      [&gate](const std::string& cmd, const Json& args, Host::Done done) {
        gate.invoke(cmd, args, std::move(done));
      },
      [&window](const std::string& uri) { shell::open_with_desktop(window, uri); },
      platform.app_data_dir(),
      shell::content_security_policy(build::kServiceOrigin),
      // Only once the store is open: until then the start page waits, for a bounded time.
      [&gate] { return gate.start_answers(); },
      [&gate] { return gate.first_screen_picture(); },
      {},  // WebKitGTK makes the view at once: nothing fails after this
  });
  platform.attach(&ui);
  page = &ui;
  ui.load(shell::kStartPage);

  std::optional<std::filesystem::path> placement_file;
  if (app_dir) placement_file = *app_dir / shell::kWindowPlacementFile;
  window = shell::create_main_window(ui.widget(),
                                     {[&platform](bool focused) { platform.set_focused(focused); },
                                      [&window] {
                                        window = nullptr;
                                        gtk_main_quit();
                                      }},
                                     placement_file);
  // Desktops match the window to its launcher and application id through this.
  gtk_window_set_application(window, instance.application());
  if (link) ui.open_deep_link(*link);

  // The tray comes once the page is on the screen: without a session bus its set-up spends a
  // noticeable time trying to start one, on the thread that answers the page.
  std::unique_ptr<shell::Tray> tray;
  int exit_code = 0;
  on_main_after(kTrayAfter, [&tray, &window, &exit_code] {
    auto made = shell::Tray::create([&window](const std::string& item) {
      if (item == "show" && window != nullptr) shell::show_and_focus(window);
      if (item == "quit") gtk_main_quit();
    });
    if (made) {
      tray = std::move(*made);
      return;
    }
    exit_code = fatal(made.error());
    gtk_main_quit();
  });

  gtk_main();
  tray.reset();  // removes the icon file it wrote
  setup.join();  // the store must be open before it can be closed safely
  end_process(host, exit_code);
}
