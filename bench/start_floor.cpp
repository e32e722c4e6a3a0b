// vorn-bench-start-floor: a signed-in start of the desktop program against the floor of a
// minimal WebKitGTK program (vorn-bench-floor), both started the same way on the same X
// server in the same run, taking turns.
//
// - start: from launch until the window shows the conversation list (its round avatars, all of
//   one colour) or, for the floor, its page with the same avatars;
// - memory: the PSS of the program and every process it started, 30 s after launch.
//
// The signed-in folder holds a store with a session and a dozen conversations. No service
// needs to run: the list is drawn from the store, and a sync that cannot reach the service
// changes nothing on screen.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" vorn-bench-start-floor <vorn> <floor> [runs]

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db.h"
#include "stats.h"
#include "xprobe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using vorn::xprobe::Clock;
using vorn::xprobe::Probe;

// The avatar colour every conversation of the fixture gets (the UI picks it from the name).
constexpr unsigned long kAvatar = 0x8b5cf6;
constexpr int kAvatarIndex = 4;
// The list column; a few avatars drawn in full cover more than this share of it.
constexpr Probe::Region kColumn{0, 0, 360, 600};
constexpr double kDrawnShare = 0.02;
constexpr auto kRunTimeout = seconds(60);
constexpr auto kSettle = seconds(30);

double ms_since(Clock::time_point start) {
  return duration<double, std::milli>(Clock::now() - start).count();
}

// The UI's colour choice: a 31-based hash of the name's UTF-16 units, modulo the palette.
int palette_index(const std::string& ascii_name) {
  uint32_t h = 0;
  for (unsigned char c : ascii_name) h = h * 31u + c;
  return static_cast<int>(h % 8);
}

bool prepare_signed_in(const fs::path& home) {
  using namespace vorn;
  const fs::path app = home / "data" / "pub.vorn.client";
  fs::create_directories(app);
  auto conn = db::open_user_database(app, "u1");
  if (!conn) {
    std::fprintf(stderr, "cannot prepare the store: %s\n", conn.error().c_str());
    return false;
  }
  (void)db::kv_set(**conn, "token", "bench-token");
  (void)db::kv_set(**conn, "user", R"({"id":"u1","username":"bench","nickname":"Bench"})");
  int made = 0;
  for (int i = 0; made < 12; ++i) {
    const std::string name = "Chat " + std::to_string(i);
    if (palette_index(name) != kAvatarIndex) continue;
    db::ConversationRecord c;
    c.id = "c" + std::to_string(i);
    c.name = name;
    c.last_message_text = "see you tomorrow";
    c.last_message_at = "2025-01-01T10:00:00+00:00";
    if (!db::upsert_conversation(**conn, c)) return false;
    ++made;
  }
  db::write_current_user(app, "u1");
  return true;
}

pid_t launch(const std::string& program, const fs::path& home) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

void finish(Probe& probe, pid_t pid, const std::string& title) {
  if (auto w = probe.find_window(title)) probe.request_close(*w);
  const auto end = Clock::now() + seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// The process and all its descendants, with each one's name.
std::map<pid_t, std::string> process_tree(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    all[std::stoi(name)] = {ppid, line.substr(open + 1, close - open - 1)};
  }
  std::map<pid_t, std::string> tree{{root, all.count(root) ? all[root].second : "?"}};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, info] : all) {
      if (!tree.count(pid) && tree.count(info.first)) {
        tree[pid] = info.second;
        grew = true;
      }
    }
  }
  return tree;
}

double pss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long kib = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> kib;
      return static_cast<double>(kib) / 1024.0;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

struct Program {
  std::string label, path, title;
  bool vorn;
  std::vector<double> drawn_ms, pss;
  std::map<std::string, std::vector<double>> pss_by_name;
};

// One start: the time until the avatars show, then (when `settle`) the memory after 30 s.
void one_run(Probe& probe, Program& p, const fs::path& templ, bool settle, int run) {
  const fs::path home =
      fs::temp_directory_path() / ("vorn-bench-floor-" + std::to_string(getpid()) + "-run");
  fs::remove_all(home);
  fs::create_directories(home);
  if (p.vorn) fs::copy(templ, home, fs::copy_options::recursive);
  const auto start = Clock::now();
  const pid_t pid = launch(p.path, home);
  std::optional<Window> window;
  double drawn = -1;
  while (Clock::now() - start < kRunTimeout) {
    if (!window) window = probe.find_window(p.title);
    if (window) {
      auto share = probe.colour_share(*window, kAvatar, kColumn);
      if (share && *share > kDrawnShare) {
        drawn = ms_since(start);
        break;
      }
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  if (drawn >= 0 && run >= 0) p.drawn_ms.push_back(drawn);
  if (drawn < 0) std::fprintf(stderr, "%s: the list was not drawn\n", p.label.c_str());
  if (settle && drawn >= 0) {
    std::this_thread::sleep_until(start + kSettle);
    double total = 0;
    std::map<std::string, double> by_name;
    for (const auto& [child, name] : process_tree(pid)) {
      const double mib = pss_mib(child);
      total += mib;
      by_name[name] += mib;
    }
    p.pss.push_back(total);
    for (const auto& [name, mib] : by_name) p.pss_by_name[name].push_back(mib);
  }
  finish(probe, pid, p.title);
  fs::remove_all(home);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: vorn-bench-start-floor <vorn> <floor> [runs]\n");
    return 2;
  }
  const int runs = argc == 4 ? std::atoi(argv[3]) : 8;
  Probe probe;
  if (!probe.ok()) {
    std::fprintf(stderr, "vorn-bench-start-floor: cannot open the display (run under xvfb-run)\n");
    return 2;
  }
  const fs::path templ =
      fs::temp_directory_path() / ("vorn-bench-floor-template-" + std::to_string(getpid()));
  fs::remove_all(templ);
  if (!prepare_signed_in(templ)) return 1;

  Program vorn{"vorn", fs::absolute(argv[1]).string(), "vorn", true, {}, {}, {}};
  Program floor{"floor", fs::absolute(argv[2]).string(), "floor", false, {}, {}, {}};
  // One unmeasured start of each warms the file cache, as a second start would find it.
  one_run(probe, vorn, templ, false, -1);
  one_run(probe, floor, templ, false, -1);
  for (int i = 0; i < runs; ++i) {
    one_run(probe, vorn, templ, false, i);
    one_run(probe, floor, templ, false, i);
  }
  const int memory_runs = std::max(1, runs / 4);
  for (int i = 0; i < memory_runs; ++i) {
    one_run(probe, vorn, templ, true, -1);
    one_run(probe, floor, templ, true, -1);
  }
  fs::remove_all(templ);

  vorn::bench::report("vorn: signed-in start to the conversation list drawn", vorn.drawn_ms);
  vorn::bench::report("floor: start to the same page drawn", floor.drawn_ms);
  if (!vorn.drawn_ms.empty() && !floor.drawn_ms.empty())
    std::printf("start ratio vorn/floor (medians): %.2f\n",
                median(vorn.drawn_ms) / median(floor.drawn_ms));
  for (const Program* p : {&vorn, &floor}) {
    std::printf("%s: PSS of all processes 30 s after start: median %.1f MiB (%zu runs)\n",
                p->label.c_str(), median(p->pss), p->pss.size());
    for (const auto& [name, mib] : p->pss_by_name)
      std::printf("  %s: %.1f MiB\n", name.c_str(), median(mib));
  }
  if (!vorn.pss.empty() && !floor.pss.empty())
    std::printf("memory ratio vorn/floor (medians): %.2f\n", median(vorn.pss) / median(floor.pss));
  return vorn.drawn_ms.size() == static_cast<size_t>(runs) ? 0 : 1;
}
