// vorn: the desktop program on Windows. One window with the web UI in WebView2, a tray icon, and
// the host core behind the bridge; one running copy per user session. It reads no settings from
// arguments, the environment or configuration files (the service origin and the update key are
// fixed in the build); the one argument it takes is a vorn: address, which goes to the page as
// text.

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "app/setup_gate.h"
#include "app_instance.h"
#include "app_paths.h"
#include "base/log.h"
#include "base/os/paths.h"
#include "base/os/wide.h"
#include "build_config.h"
#include "csp.h"
#include "desktop_platform.h"
#include "desktop_session.h"
#include "loader.h"
#include "main_window.h"
#include "tray.h"
#include "ui_thread.h"
#include "update/hand_over.h"
#include "url_policy.h"
#include "web_ui.h"
#include "window_placement.h"
#include "windows_session.h"

namespace {

using namespace vorn;

// The program icon in the executable's resources (vorn.rc).
constexpr int kIconResource = 1;
// A start that finds the running copy still coming up waits this long for its window.
constexpr auto kHandOverWait = std::chrono::seconds(10);
// Exit statuses of a start that could not show the window.
constexpr int kExitFatal = 1;
constexpr int kExitNoWebView = 2;

int fatal(const std::string& why) {
  log_line("fatal: " + why);
  return kExitFatal;
}

// Background tasks may sit in network waits for seconds; they are dropped, not awaited, as the
// program's life ends with its window. A store statement already running finishes first, and
// none starts after it, so the database is never cut off mid-write by us.
[[noreturn]] void end_process(Host& host, int code) {
  auto store = host.db().lock();
  // A verified update's installer replaces the program's files once they are free.
  update::start_pending_installer();
  std::fflush(nullptr);
  std::_Exit(code);
}

std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 1; argv != nullptr && i < count; ++i) out.push_back(os::narrow(argv[i]));
  if (argv != nullptr) LocalFree(argv);
  return out;
}

const shell::ShellTexts& texts() {
  return shell::shell_texts(shell::desktop_language_of_process());
}

// The one thing a user can do about a missing runtime is to install it; nothing has touched
// the app data folder or the store yet.
int refuse_without_webview(const shell::WebView2Loader& loader) {
  const bool no_loader = loader.problem() == shell::WebView2Loader::Problem::LoaderMissing;
  log_line(std::string(no_loader ? "WebView2 loader missing: " : "WebView2 runtime missing: ") +
           loader.detail());
  shell::message_box(nullptr, no_loader ? texts().loader_missing : texts().needs_webview_runtime,
                     shell::BoxKind::Error);
  return kExitNoWebView;
}

// The web view's own files: beside the stores, or for a start without an app data folder, in
// a folder of the temporary one.
std::filesystem::path web_view_data(const Expected<std::filesystem::path>& app_dir) {
  if (app_dir) return *app_dir / "webview";
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  return std::filesystem::path(temp) / L"vorn-webview";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  log_line("run() start");
  const std::vector<std::string> args = arguments();
  const std::optional<std::string> link = shell::deep_link_from_args(args);
  // WebView2 lives in a single-threaded apartment on the window thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return fatal("cannot initialise COM");
  if (auto st = shell::start_ui_thread(); !st) return fatal(st.error());

  // Before anything touches the app data folder: a later start only wakes the running copy.
  shell::AppInstance instance(os::widen(build::kIdentifier));
  HWND window = nullptr;
  shell::WebUi* page = nullptr;
  auto role = instance.claim({
      [&window] {
        if (window != nullptr) shell::show_and_focus(window);
      },
      [&page](const std::string& address) {
        if (page != nullptr) page->open_deep_link(address);
      },
  });
  if (!role) log_line(role.error());
  if (role && *role == shell::AppInstance::Role::Remote) {
    if (auto st = instance.hand_over(link, kHandOverWait); !st)
      log_line(st.error());
    else
      log_line("vorn already runs in this session: its window was asked to the front");
    return 0;
  }

  const auto loader = shell::WebView2Loader::open(os::running_executable());
  if (loader.problem() != shell::WebView2Loader::Problem::None)
    return refuse_without_webview(loader);
  log_line("WebView2 runtime " + loader.detail());

  const auto app_dir = shell::app_data_dir_of_process();
  std::optional<shell::FileLock> instance_lock;
  if (app_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*app_dir, ec);
    auto lock = shell::FileLock::try_acquire(*app_dir / shell::kInstanceLockName);
    if (!lock) {
      log_line("instance lock: " + lock.error());
    } else if (!lock->has_value()) {
      log_line("another copy of vorn holds the app data folder; this one ends");
      shell::message_box(nullptr, texts().running_elsewhere, shell::BoxKind::Information);
      return kExitFatal;
    } else {
      instance_lock = std::move(*lock);
    }
  }

  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource));
  if (icon == nullptr) return fatal("the program has no icon");

  shell::DesktopPlatform platform(app_dir);
  Host host(platform, HostOptions{build::kServiceOrigin, build::kUpdatePubkey, {}, {}});
  SetupGate gate(host);  // window thread only
  // The store opens (its key derivation alone takes a noticeable time) on a thread of its own
  // while the web view's processes start; the page's requests wait at the gate until then.
  // Below normal priority, it takes what the web view's start leaves.
  std::thread setup([&host, &gate, &page] {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    try {
      host.setup();
    } catch (const std::exception& e) {
      fatal(std::string("setup: ") + e.what());
      std::fflush(nullptr);
      std::_Exit(kExitFatal);
    }
    shell::run_on_ui([&gate, &page] {
      gate.open();
      if (page != nullptr) page->start_answers_ready();
    });
  });

  int exit_code = 0;
  shell::WebUi ui(shell::WebUiHooks{
      [&gate](const std::string& cmd, const Json& args, Host::Done done) {
        gate.invoke(cmd, args, std::move(done));
      },
      [](const std::string& uri) { shell::open_with_desktop(uri); },
      platform.app_data_dir(),
      shell::content_security_policy(build::kServiceOrigin),
      // Only once the store is open: until then the start page waits, for a bounded time.
      [&gate] { return gate.start_answers(); },
      [&gate] { return gate.first_screen_picture(); },
      // A runtime that is there but cannot make a view: the user can only repair it.
      [&exit_code, &window](const std::string& why) {
        shell::message_box(window, std::string(texts().web_view_failed) + "\n\n" + why,
                           shell::BoxKind::Error);
        exit_code = kExitNoWebView;
        PostQuitMessage(kExitNoWebView);
      },
  });
  platform.attach(&ui);
  page = &ui;

  std::optional<std::filesystem::path> placement_file;
  if (app_dir) placement_file = *app_dir / shell::kWindowPlacementFile;
  auto made = shell::create_main_window(icon,
                                        {[&ui](RECT client) { ui.resize(client); },
                                         [&platform, &ui](bool focused) {
                                           platform.set_focused(focused);
                                           if (focused) ui.focus();
                                         },
                                         [&window] {
                                           window = nullptr;
                                           PostQuitMessage(0);
                                         }},
                                        placement_file);
  if (!made) {
    exit_code = fatal(made.error());
    PostQuitMessage(exit_code);
  } else {
    window = *made;
    if (auto st = ui.create(loader, window, web_view_data(app_dir)); !st) {
      log_line(st.error());
      shell::message_box(window, std::string(texts().web_view_failed) + "\n\n" + st.error(),
                         shell::BoxKind::Error);
      exit_code = kExitNoWebView;
      PostQuitMessage(exit_code);
    }
  }
  if (link) ui.open_deep_link(*link);

  std::unique_ptr<shell::Tray> tray;
  if (exit_code == 0) {
    auto created = shell::Tray::create(icon, [&window](const std::string& item) {
      if (item == "show" && window != nullptr) shell::show_and_focus(window);
      if (item == "quit") PostQuitMessage(0);
    });
    if (created) {
      tray = std::move(*created);
      platform.attach(tray.get());
    } else {
      exit_code = fatal(created.error());
      PostQuitMessage(exit_code);
    }
  }

  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (exit_code == 0) exit_code = static_cast<int>(msg.wParam);
  platform.attach(static_cast<shell::Tray*>(nullptr));
  tray.reset();  // takes the icon out of the tray
  setup.join();  // the store must be open before it can be closed safely
  end_process(host, exit_code);
}
