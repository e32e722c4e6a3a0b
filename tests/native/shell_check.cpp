// vorn-shell-check: runs the desktop shell's web view (schemes, content security policy, bridge,
// navigation policy, permissions, media), its focus tracking and notifications on a real host
// core, with a test page embedded in place of the web UI. The page exercises the shell from
// inside and reports its findings through the bridge. A stand-in notification service on the
// session bus records what the desktop would show. The web view gets WebKit's mock microphone
// and camera, as an X server offers none; the voice checks upload to and play from the stand-in
// service at SERVICE_ORIGIN.
//
//   xvfb-run -a dbus-run-session -- with_service.sh <source dir> vorn-shell-check
//   vorn-shell-check SERVICE_ORIGIN      (works in a fresh temporary folder)

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/host.h"
#include "assets.h"
#include "csp.h"
#include "desktop_platform.h"
#include "gobj.h"
#include "main_window.h"
#include "url_policy.h"
#include "web_ui.h"
// Last: Xlib defines macros (Status, Bool) that clash with names in the headers above.
#include "xprobe.h"

namespace {

namespace fs = std::filesystem;
using vorn::Json;
using vorn::Outcome;

constexpr auto kTimeout = std::chrono::seconds(60);

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// A media folder with a real picture, and the ways out of it that must stay closed.
Json make_media_fixture(const fs::path& app_dir) {
  const auto* asset = vorn::shell::find_asset(vorn::shell::kUiAssets, "/ok.png");
  const std::string png = asset ? vorn::shell::inflate_asset(*asset).value_or("") : "";
  fs::create_directories(app_dir / "media-7");
  fs::create_directories(app_dir / "mediax");
  write_file(app_dir / "media-7" / "pic.png", png);
  write_file(app_dir / "media-7" / "a b 图?#%.png", png);
  write_file(app_dir / "secret.png", png);
  write_file(app_dir / "mediax" / "pic.png", png);
  fs::create_symlink("../secret.png", app_dir / "media-7" / "link.png");
  return Json{{"media", (app_dir / "media-7" / "pic.png").string()},
              {"mediaOddName", (app_dir / "media-7" / "a b 图?#%.png").string()},
              {"outside", (app_dir / "secret.png").string()},
              {"link", (app_dir / "media-7" / "link.png").string()},
              {"dotdot", (app_dir / "media-7" / ".." / "secret.png").string()},
              {"notMedia", (app_dir / "mediax" / "pic.png").string()}};
}

// org.freedesktop.Notifications, served from a thread of its own: the shell shows notifications
// with a blocking call from the main thread, which therefore cannot be the one answering.
class NotificationService {
 public:
  NotificationService() : thread_([this] { serve(); }) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return started_; });
  }
  ~NotificationService() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  bool running() const { return owned_; }

  // Whether a notification with this title and body arrives within a few seconds.
  bool wait_for(const std::string& title, const std::string& body) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const auto& n : shown_) {
        if (n.first == title && n.second == body) return true;
      }
      return false;
    });
  }

 private:
  static constexpr const char* kXml = R"XML(
    <node><interface name="org.freedesktop.Notifications">
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="Notify">
        <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
        <arg type="u" direction="out"/>
      </method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetServerInformation">
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
      </method>
    </interface></node>)XML";

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationService*>(data);
    GVariant* reply = nullptr;
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      const char* caps[] = {"body", nullptr};
      reply = g_variant_new("(^as)", caps);
    } else if (g_strcmp0(method, "Notify") == 0) {
      const char *summary = nullptr, *body = nullptr;
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      {
        std::lock_guard lock(self->mu_);
        self->shown_.emplace_back(summary, body);
      }
      self->cv_.notify_all();
      reply = g_variant_new("(u)", static_cast<guint32>(self->shown_.size()));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      reply = g_variant_new("(ssss)", "check", "vorn", "1", "1.2");
    }
    g_dbus_method_invocation_return_value(invocation, reply);
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kXml, nullptr) : nullptr;
    if (bus != nullptr) {
      static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      owned_ = r != nullptr;
      if (r != nullptr) g_variant_unref(r);
    }
    {
      std::lock_guard lock(mu_);
      started_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<std::pair<std::string, std::string>> shown_;
  std::thread thread_;
};

// Waits for the dialog a page's alert or confirm opens, notes how it sits over the window, and
// answers it with one key press as a person at the keyboard would.
class DialogAnswer {
 public:
  static void start(GtkWindow* window, std::string key, std::function<void(Outcome)> done) {
    auto* self = new DialogAnswer{window, std::move(key), std::move(done)};
    g_timeout_add(20, tick, self);
  }

 private:
  DialogAnswer(GtkWindow* window, std::string key, std::function<void(Outcome)> done)
      : window_(window), key_(std::move(key)), done_(std::move(done)) {}

  static GtkWindow* find_dialog() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
      auto* w = GTK_WINDOW(l->data);
      if (gtk_widget_get_mapped(GTK_WIDGET(w)) && g_strcmp0(gtk_window_get_title(w), "Vorn") == 0)
        found = w;
    }
    g_list_free(all);
    return found;
  }

  static gboolean tick(gpointer data) {
    auto* self = static_cast<DialogAnswer*>(data);
    const bool timed_out = std::chrono::steady_clock::now() > self->deadline_;
    GtkWindow* dialog = find_dialog();
    vorn::xprobe::Probe probe;
    auto x_window = dialog ? probe.find_window("Vorn") : std::nullopt;
    const bool focused = x_window && probe.has_focus(*x_window);
    if (!focused && !timed_out) return G_SOURCE_CONTINUE;
    Json seen{
        {"shown", dialog != nullptr},
        {"modal", dialog != nullptr && gtk_window_get_modal(dialog)},
        {"overWindow", dialog != nullptr && gtk_window_get_transient_for(dialog) == self->window_},
        {"focused", focused},
        {"pressed", focused && probe.key(self->key_)}};
    self->done_(vorn::reply_ok(seen));
    delete self;
    return G_SOURCE_REMOVE;
  }

  GtkWindow* window_;
  std::string key_;
  std::function<void(Outcome)> done_;
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
};

// Takes the keyboard focus away from the window, then gives it back the way the tray's "show"
// does, and reports whether the platform's focus flag followed both times.
class FocusCycle {
 public:
  static void start(GtkWindow* window, vorn::shell::DesktopPlatform& platform,
                    std::function<void(Outcome)> done) {
    auto cycle = std::make_unique<FocusCycle>(window, platform, std::move(done));
    vorn::xprobe::Probe().focus_root();
    g_timeout_add(20, tick, cycle.release());
  }

  FocusCycle(GtkWindow* window, vorn::shell::DesktopPlatform& platform,
             std::function<void(Outcome)> done)
      : window_(window), platform_(platform), done_(std::move(done)) {}

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<FocusCycle*>(data);
    const bool timed_out = std::chrono::steady_clock::now() > self->deadline_;
    if (!self->lost_) {
      if (!self->platform_.main_window_focused()) {
        self->lost_ = true;
        self->deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        vorn::shell::show_and_focus(self->window_);
        return G_SOURCE_CONTINUE;
      }
    } else if (self->platform_.main_window_focused()) {
      return self->finish(true);
    }
    return timed_out ? self->finish(false) : G_SOURCE_CONTINUE;
  }

  gboolean finish(bool regained) {
    std::unique_ptr<FocusCycle> owned(this);
    done_(vorn::reply_ok(Json{{"lost", lost_}, {"regained", regained}}));
    return G_SOURCE_REMOVE;
  }

  GtkWindow* window_;
  vorn::shell::DesktopPlatform& platform_;
  std::function<void(Outcome)> done_;
  bool lost_ = false;
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
};

class Checker {
 public:
  Checker(vorn::Host& host, vorn::shell::DesktopPlatform& platform,
          NotificationService& notifications, Json paths)
      : host_(host), platform_(platform), notifications_(notifications), paths_(std::move(paths)) {}

  void set_window(GtkWindow* window) { window_ = window; }

  // Sees the web view's permission requests and file choosers before the shell answers them.
  void watch(WebKitWebView* view) {
    view_ = view;
    g_signal_add_emission_hook(g_signal_lookup("permission-request", WEBKIT_TYPE_WEB_VIEW), 0,
                               on_permission_request, this, nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), this);
  }

  ~Checker() {
    for (auto& t : workers_) t.join();
  }

  // Test commands answer from worker threads, as network commands of the host do.
  void invoke(const std::string& cmd, const Json& args, std::function<void(Outcome)> done) {
    if (cmd == "check_echo") {
      spawn([args, done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(args.value("delayMs", 0)));
        done(vorn::reply_ok(args.at("v")));
      });
    } else if (cmd == "check_fail_object") {
      const Json awkward =
          "quote \" back \\ </script> line\u2028sep\u2029 中文 😀 ${x} `tick` 'single'";
      spawn([done, awkward] {
        done(vorn::reply_err(Json{{"code", "E_TEST"}, {"detail", {{"n", 1}, {"text", awkward}}}}));
      });
    } else if (cmd == "check_emit") {
      spawn([this, args, done] {
        platform_.emit(args.at("event").get<std::string>(), args.at("payload"));
        done(vorn::reply_ok());
      });
    } else if (cmd == "check_notify") {
      if (!notifications_.running()) {
        done(vorn::reply_err("no session bus: run under dbus-run-session"));
        return;
      }
      spawn([this, args, done] {
        const std::string title = args.at("title"), body = args.at("body");
        platform_.notify(title, body);
        done(vorn::reply_ok(notifications_.wait_for(title, body)));
      });
    } else if (cmd == "check_focus") {
      FocusCycle::start(window_, platform_, std::move(done));
    } else if (cmd == "check_answer_dialog") {
      DialogAnswer::start(window_, args.at("key").get<std::string>(), std::move(done));
    } else if (cmd == "check_paths") {
      done(vorn::reply_ok(paths_));
    } else if (cmd == "check_opened") {
      done(vorn::reply_ok(opened_));
    } else if (cmd == "check_permissions") {
      done(vorn::reply_ok(permissions_));
    } else if (cmd == "check_file_choosers") {
      done(vorn::reply_ok(file_choosers_));
    } else if (cmd == "check_clipboard") {
      // What another program would paste.
      auto* pending = new std::function<void(Outcome)>(std::move(done));
      gtk_clipboard_request_text(
          gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
          [](GtkClipboard*, const char* text, gpointer data) {
            std::unique_ptr<std::function<void(Outcome)>> reply(
                static_cast<std::function<void(Outcome)>*>(data));
            (*reply)(vorn::reply_ok(text ? Json(text) : Json()));
          },
          pending);
    } else if (cmd == "check_as_user") {
      // Script run by the embedder counts as a user's action (a click, a key press).
      const std::string script = args.at("script");
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      done(vorn::reply_ok());
    } else if (cmd == "check_note") {
      std::printf("note %s: %s\n", args.value("name", "?").c_str(),
                  args.value("value", Json()).dump().c_str());
      done(vorn::reply_ok());
    } else if (cmd == "check_report") {
      report_ = args.at("results");
      done(vorn::reply_ok());
      gtk_main_quit();
    } else {
      host_.invoke(cmd, args, std::move(done));
    }
  }

  void opened(const std::string& uri) { opened_.push_back(uri); }

  // Prints one line per finding; true when every one passed.
  bool verdict() const {
    if (!report_.is_array() || report_.empty()) {
      std::printf("FAIL no report from the page (timeout or page error)\n");
      return false;
    }
    bool all = true;
    for (const auto& r : report_) {
      const bool ok = r.value("ok", false);
      all = all && ok;
      std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", r.value("name", "?").c_str(), ok ? "" : ": ",
                  ok ? "" : r.value("detail", "").c_str());
    }
    return all;
  }

 private:
  static gboolean on_permission_request(GSignalInvocationHint*, guint, const GValue* params,
                                        gpointer data) {
    auto* self = static_cast<Checker*>(data);
    auto* request = WEBKIT_PERMISSION_REQUEST(g_value_get_object(&params[1]));
    Json seen{{"type", G_OBJECT_TYPE_NAME(request)}};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      seen["audio"] = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
      seen["video"] = webkit_user_media_permission_is_for_video_device(media) != FALSE;
      seen["display"] = webkit_user_media_permission_is_for_display_device(media) != FALSE;
    }
    self->permissions_.push_back(std::move(seen));
    return TRUE;  // stay hooked
  }

  // Records what the page asked to pick and closes the chooser as a person pressing Cancel.
  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                  gpointer data) {
    auto* self = static_cast<Checker*>(data);
    Json types = Json::array();
    if (const gchar* const* mime = webkit_file_chooser_request_get_mime_types(request)) {
      for (; *mime != nullptr; ++mime) types.push_back(*mime);
    }
    self->file_choosers_.push_back(
        {{"mimeTypes", types},
         {"multiple", webkit_file_chooser_request_get_select_multiple(request) != FALSE}});
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }

  void spawn(std::function<void()> job) {
    std::lock_guard lock(mu_);
    workers_.emplace_back(std::move(job));
  }

  vorn::Host& host_;
  vorn::shell::DesktopPlatform& platform_;
  NotificationService& notifications_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Json paths_;
  Json opened_ = Json::array();
  Json permissions_ = Json::array();
  Json file_choosers_ = Json::array();
  Json report_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

gboolean on_timeout(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn-shell-check SERVICE_ORIGIN\n");
    return 2;
  }
  const std::string service = argv[1];
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "vorn-shell-check: cannot open the display\n");
    return 2;
  }
  vorn::shell::GCharPtr work(g_dir_make_tmp("vorn-shell-check-XXXXXX", nullptr));
  if (!work) {
    std::fprintf(stderr, "vorn-shell-check: cannot make a temporary folder\n");
    return 2;
  }
  const fs::path app_dir = fs::path(work.get()) / "pub.vorn.client";
  fs::create_directories(app_dir);

  vorn::shell::DesktopPlatform platform(app_dir);
  vorn::Host host(platform, vorn::HostOptions{service, "", {}, {}});
  host.setup();
  NotificationService notifications;
  Json paths = make_media_fixture(app_dir);
  paths["service"] = service;
  Checker checker(host, platform, notifications, std::move(paths));

  vorn::shell::WebUi ui(vorn::shell::WebUiHooks{
      [&checker](const std::string& cmd, const Json& args, std::function<void(Outcome)> done) {
        checker.invoke(cmd, args, std::move(done));
      },
      [&checker](const std::string& uri) { checker.opened(uri); },
      platform.app_data_dir(),
      vorn::shell::content_security_policy(service),
      // Without answers in the start page, the page asks the host through the bridge.
      {},
      {},
  });
  auto* view = WEBKIT_WEB_VIEW(ui.widget());
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
  checker.watch(view);
  checker.set_window(vorn::shell::create_main_window(
      ui.widget(), {[&platform](bool focused) { platform.set_focused(focused); }, nullptr}));
  platform.attach(&ui);
  ui.load(vorn::shell::kStartPage);

  g_timeout_add_seconds(static_cast<guint>(kTimeout.count()), on_timeout, nullptr);
  gtk_main();
  const bool passed = checker.verdict();
  std::error_code ec;
  fs::remove_all(work.get(), ec);
  std::fflush(nullptr);
  // The web view's teardown is not what this checks; leave without it.
  std::_Exit(passed ? 0 : 1);
}
