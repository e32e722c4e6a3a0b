// vorn-bench-start: cold start of the desktop program until the web UI's first render.
// Each run starts `vorn` on a fresh, empty data folder and watches the X display: the clock
// stops when the window's page area shows the UI's background colour. Run under one X server:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" vorn-bench-start <path-to-vorn> [runs]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program.h"
#include "stats.h"
#include "xprobe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using vorn::bench::ms_since;
using vorn::xprobe::Clock;
using vorn::xprobe::Probe;

// Light-mode page background of the web UI.
constexpr unsigned long kUiBackground = 0xf5f6f7;
// A patch of the page away from the centred placeholder text.
constexpr Probe::Region kPatch{20, 20, 160, 120};
constexpr auto kRunTimeout = seconds(60);

pid_t launch(const std::string& vorn, const fs::path& home) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  execl(vorn.c_str(), vorn.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

struct Run {
  double window_ms = -1;
  double render_ms = -1;
};

Run one_run(Probe& probe, const std::string& vorn) {
  const fs::path home = fs::temp_directory_path() / ("vorn-bench-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  Run run;
  const auto start = Clock::now();
  const pid_t pid = launch(vorn, home);
  std::optional<Window> window;
  while (Clock::now() - start < kRunTimeout) {
    if (!window) {
      window = probe.find_window("vorn");
      if (window) run.window_ms = ms_since(start);
    }
    if (window) {
      auto share = probe.colour_share(*window, kUiBackground, kPatch);
      if (share && *share > 0.99) {
        run.render_ms = ms_since(start);
        break;
      }
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  vorn::bench::close_program(probe, pid, "vorn");
  fs::remove_all(home);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vorn-bench-start <path-to-vorn> [runs]\n");
    return 2;
  }
  const std::string vorn = fs::absolute(argv[1]).string();
  const int runs = argc == 3 ? std::atoi(argv[2]) : 10;
  Probe probe;
  if (!probe.ok()) {
    std::fprintf(stderr, "vorn-bench-start: cannot open the display (run under xvfb-run)\n");
    return 2;
  }
  // One unmeasured start warms the file cache, as a person's second start would be.
  one_run(probe, vorn);
  std::vector<double> window_ms, render_ms;
  for (int i = 0; i < runs; ++i) {
    const Run r = one_run(probe, vorn);
    if (r.window_ms >= 0) window_ms.push_back(r.window_ms);
    if (r.render_ms >= 0) render_ms.push_back(r.render_ms);
    if (r.render_ms < 0) std::fprintf(stderr, "run %d: the web UI did not render\n", i + 1);
  }
  vorn::bench::report("cold start to window mapped", window_ms);
  vorn::bench::report("cold start to web UI first render", render_ms);
  return render_ms.size() == static_cast<size_t>(runs) ? 0 : 1;
}
