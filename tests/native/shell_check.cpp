// vorn-shell-check: runs the desktop shell's web view (schemes, content security policy, bridge,
// navigation policy) on a real host core, with a test page embedded in place of the web UI.
// The page exercises the shell from inside and reports its findings through the bridge.
//
//   vorn-shell-check        (under an X server, e.g. xvfb-run -a; works in a fresh temporary
//   folder)

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "assets.h"
#include "build_config.h"
#include "csp.h"
#include "desktop_platform.h"
#include "gobj.h"
#include "lib.h"
#include "main_window.h"
#include "url_policy.h"
#include "web_ui.h"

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
              {"notMedia", (app_dir / "mediax" / "pic.png").string()},
              {"service", vorn::build::kServiceOrigin}};
}

class Checker {
 public:
  Checker(vorn::Host& host, vorn::shell::DesktopPlatform& platform, Json paths)
      : host_(host), platform_(platform), paths_(std::move(paths)) {}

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
    } else if (cmd == "check_paths") {
      done(vorn::reply_ok(paths_));
    } else if (cmd == "check_opened") {
      done(vorn::reply_ok(opened_));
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
  void spawn(std::function<void()> job) {
    std::lock_guard lock(mu_);
    workers_.emplace_back(std::move(job));
  }

  vorn::Host& host_;
  vorn::shell::DesktopPlatform& platform_;
  Json paths_;
  Json opened_ = Json::array();
  Json report_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

gboolean on_timeout(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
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
  // An origin nothing listens on: the start-up beacon fails at once.
  vorn::Host host(platform, vorn::HostOptions{"http://127.0.0.1:9", "", {}, {}});
  host.setup();
  Checker checker(host, platform, make_media_fixture(app_dir));

  vorn::shell::WebUi ui(vorn::shell::WebUiHooks{
      [&checker](const std::string& cmd, const Json& args, std::function<void(Outcome)> done) {
        checker.invoke(cmd, args, std::move(done));
      },
      [&checker](const std::string& uri) { checker.opened(uri); },
      platform.app_data_dir(),
      vorn::shell::content_security_policy(vorn::build::kServiceOrigin),
  });
  vorn::shell::create_main_window(ui.widget(), {});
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
