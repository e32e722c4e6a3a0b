// vorn-bench-start-floor: a signed-in start of the desktop program against the floor of a
// minimal WebKitGTK program (vorn-bench-floor), both started the same way on the same X
// server in the same run, taking turns.
//
// - start: from launch until the window shows the conversation list (its round avatars, all of
//   one colour) or, for the floor, its page with the same avatars. On a store the desktop
//   program has run on before, what shows first is the stored picture of its list, which the
//   page's own drawing then replaces; on a new store it is the page's own drawing;
// - memory: the PSS of the program and every process it started, 30 s after launch.
//
// On a machine without a graphics processor the desktop program paints on the CPU, which the
// minimal program by default does not; there the minimal program also runs a second time,
// painting the same way, and the ratios against it show what the program itself adds.
//
// The signed-in folder holds a store with a session and a dozen conversations. No service
// needs to run: the list is drawn from the store, and a sync that cannot reach the service
// changes nothing on screen. Each program keeps its cache folder from one start to the next
// (the shader cache, the web view's caches), as a second start on a desktop finds it; the
// home folder is new each time. The desktop program also keeps its store, and with it the
// picture of the first screen that the previous start kept; it runs a second time on a store
// that is new each start, which has no picture yet, as after signing in.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" vorn-bench-start-floor <vorn> <floor> [runs]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Before anything that brings in Xlib, whose `Status` macro would rename the store's.
// clang-format off
#include "store/store.h"
// clang-format on

#include "desktop_session.h"
#include "linux_session.h"
#include "program.h"
#include "stats.h"
#include "xprobe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using vorn::bench::median;
using vorn::bench::ms_since;
using vorn::xprobe::Clock;
using vorn::xprobe::Probe;

// The avatar colour every conversation of the fixture gets (the UI picks it from the name).
constexpr unsigned long kAvatar = 0x8b5cf6;
constexpr int kAvatarIndex = 4;
// The list column; a few avatars drawn in full cover more than this share of it.
constexpr Probe::Region kColumn{0, 0, 360, 600};
constexpr double kDrawnShare = 0.02;
constexpr auto kRunTimeout = seconds(60);
// Each look reads the whole column from the X server; looking every few milliseconds kept
// a good part of one of the machine's cores busy while the programs started.
constexpr auto kPoll = milliseconds(20);
constexpr auto kSettle = seconds(30);
// How long the unmeasured first start stays open after drawing: long enough for the page to
// keep its picture of the first screen once the list has been still.
constexpr auto kLinger = seconds(5);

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

pid_t launch(const std::string& program, const std::vector<std::string>& args, const fs::path& home,
             const fs::path& data, const fs::path& cache) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  execv(program.c_str(), argv.data());
  _exit(127);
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

// PSS by what is mapped: a file's path, or the kind of anonymous memory ("[heap]", "[anon]",
// "[stack]"), so a difference between two programs can be traced to a library, a font or the
// heaps.
std::map<std::string, double> pss_by_mapping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, double> out;
  std::string line, current = "[anon]";
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) {
      out[current] += std::strtod(line.c_str() + 4, nullptr) / 1024.0;
      continue;
    }
    // A mapping's header starts with its address range: "start-end perms offset dev inode path".
    const auto dash = line.find('-');
    if (dash == std::string::npos || dash == 0 ||
        line.find_first_not_of("0123456789abcdef") != dash)
      continue;
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode;
    std::getline(fields >> std::ws, path);
    if (path.empty()) path = "[anon]";
    if (path.rfind("[stack", 0) == 0) path = "[stack]";
    if (path.rfind("/memfd:", 0) == 0) path = "[memfd]";
    current = path;
  }
  return out;
}

struct Program {
  std::string label, path, title;
  bool vorn;
  fs::path cache;
  std::vector<std::string> args = {};
  // The signed-in store is kept from one start to the next, in this folder (else new each start).
  std::optional<fs::path> kept_data = {};
  bool measure_memory = true;
  // What its runs measured.
  std::vector<double> drawn_ms = {}, pss = {};
  std::map<std::string, std::vector<double>> pss_by_name = {};
  // process name -> mapping -> PSS of each memory run
  std::map<std::string, std::map<std::string, std::vector<double>>> pss_by_part = {};
};

// One start: the time until the avatars show, then (when `settle`) the memory after 30 s, or
// (when `linger`) a few seconds more before it is closed.
void one_run(Probe& probe, Program& p, const fs::path& templ, bool settle, int run,
             bool linger = false) {
  const fs::path home =
      fs::temp_directory_path() / ("vorn-bench-floor-" + std::to_string(getpid()) + "-run");
  fs::remove_all(home);
  fs::create_directories(home);
  if (p.vorn && !p.kept_data) fs::copy(templ, home, fs::copy_options::recursive);
  if (p.kept_data && !fs::exists(*p.kept_data))
    fs::copy(templ / "data", *p.kept_data, fs::copy_options::recursive);
  const auto start = Clock::now();
  const pid_t pid = launch(p.path, p.args, home, p.kept_data.value_or(home / "data"), p.cache);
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
    std::this_thread::sleep_for(kPoll);
  }
  if (drawn >= 0 && run >= 0) p.drawn_ms.push_back(drawn);
  if (drawn < 0) std::fprintf(stderr, "%s: the list was not drawn\n", p.label.c_str());
  if (linger && drawn >= 0) std::this_thread::sleep_for(kLinger);
  if (settle && drawn >= 0) {
    std::this_thread::sleep_until(start + kSettle);
    double total = 0;
    std::map<std::string, double> by_name;
    std::map<std::string, std::map<std::string, double>> by_part;
    for (const auto& [child, name] : process_tree(pid)) {
      const double mib = pss_mib(child);
      total += mib;
      by_name[name] += mib;
      for (const auto& [part, part_mib] : pss_by_mapping(child)) by_part[name][part] += part_mib;
    }
    for (const auto& [name, parts] : by_part) {
      for (const auto& [part, mib] : parts) p.pss_by_part[name][part].push_back(mib);
    }
    p.pss.push_back(total);
    for (const auto& [name, mib] : by_name) p.pss_by_name[name].push_back(mib);
  }
  vorn::bench::close_program(probe, pid, p.title);
  fs::remove_all(home);
}

// The mappings of one kind of process that differ most between the two programs.
void print_differences(const Program& vorn, const std::string& vorn_process, const Program& floor,
                       const std::string& floor_process, size_t count) {
  auto median_of = [](const Program& p, const std::string& proc, const std::string& part) {
    auto a = p.pss_by_part.find(proc);
    if (a == p.pss_by_part.end()) return 0.0;
    auto b = a->second.find(part);
    return b == a->second.end() ? 0.0 : median(b->second);
  };
  std::set<std::string> parts;
  for (const auto& [p, process] : {std::pair{&vorn, vorn_process}, {&floor, floor_process}}) {
    if (auto it = p->pss_by_part.find(process); it != p->pss_by_part.end())
      for (const auto& [part, runs] : it->second) parts.insert(part);
  }
  std::vector<std::pair<double, std::string>> diffs;
  for (const auto& part : parts)
    diffs.emplace_back(median_of(vorn, vorn_process, part) - median_of(floor, floor_process, part),
                       part);
  std::sort(diffs.begin(), diffs.end(),
            [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
  std::printf("  %s, largest differences vorn - floor (MiB):\n", vorn_process.c_str());
  for (size_t i = 0; i < diffs.size() && i < count; ++i) {
    const auto& [diff, part] = diffs[i];
    std::printf("    %+7.1f  %s (vorn %.1f, floor %.1f)\n", diff, part.c_str(),
                median_of(vorn, vorn_process, part), median_of(floor, floor_process, part));
  }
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

  const std::string own = "vorn-bench-floor-" + std::to_string(getpid());
  Program vorn{.label = "vorn",
               .path = fs::absolute(argv[1]).string(),
               .title = "vorn",
               .vorn = true,
               .cache = fs::temp_directory_path() / (own + "-cache-vorn"),
               .kept_data = fs::temp_directory_path() / (own + "-data-vorn")};
  Program vorn_new{.label = "vorn on a new store",
                   .path = vorn.path,
                   .title = "vorn",
                   .vorn = true,
                   .cache = fs::temp_directory_path() / (own + "-cache-vorn-new"),
                   .measure_memory = false};
  Program floor{.label = "floor",
                .path = fs::absolute(argv[2]).string(),
                .title = "floor",
                .vorn = false,
                .cache = fs::temp_directory_path() / (own + "-cache-floor")};
  std::vector<Program*> programs{&vorn, &vorn_new, &floor};
  std::optional<Program> same;
  if (!vorn::shell::has_render_node()) {
    same = Program{.label = "floor painting on the CPU as vorn does here",
                   .path = floor.path,
                   .title = "floor",
                   .vorn = false,
                   .cache = fs::temp_directory_path() / (own + "-cache-floor-cpu"),
                   .args = {"--cpu-painting"}};
    programs.push_back(&*same);
  }
  // One unmeasured start of each warms the file cache, as a second start would find it.
  for (Program* p : programs) one_run(probe, *p, templ, false, -1, true);
  for (int i = 0; i < runs; ++i)
    for (Program* p : programs) one_run(probe, *p, templ, false, i);
  const int memory_runs = std::max(1, runs / 4);
  for (int i = 0; i < memory_runs; ++i)
    for (Program* p : programs)
      if (p->measure_memory) one_run(probe, *p, templ, true, -1);
  fs::remove_all(templ);
  for (const Program* p : programs) {
    fs::remove_all(p->cache);
    if (p->kept_data) fs::remove_all(*p->kept_data);
  }

  vorn::bench::report("vorn: signed-in start to the conversation list drawn", vorn.drawn_ms);
  vorn::bench::report("vorn on a new store (no picture of the first screen yet): the same",
                      vorn_new.drawn_ms);
  vorn::bench::report("floor: start to the same page drawn", floor.drawn_ms);
  if (same)
    vorn::bench::report((same->label + ": start to the same page drawn").c_str(), same->drawn_ms);
  auto start_ratio = [&vorn](const Program& base, const char* what) {
    if (!vorn.drawn_ms.empty() && !base.drawn_ms.empty())
      std::printf("start ratio vorn/%s (medians): %.2f\n", what,
                  median(vorn.drawn_ms) / median(base.drawn_ms));
  };
  start_ratio(floor, "floor");
  if (same) start_ratio(*same, "floor painting the same way");
  if (!vorn_new.drawn_ms.empty() && !floor.drawn_ms.empty())
    std::printf("start ratio vorn on a new store/floor (medians): %.2f\n",
                median(vorn_new.drawn_ms) / median(floor.drawn_ms));
  if (same && !vorn_new.drawn_ms.empty() && !same->drawn_ms.empty())
    std::printf("start ratio vorn on a new store/floor painting the same way (medians): %.2f\n",
                median(vorn_new.drawn_ms) / median(same->drawn_ms));
  for (const Program* p : programs) {
    if (!p->measure_memory) continue;
    std::printf("%s: PSS of all processes 30 s after start: median %.1f MiB (%zu runs)\n",
                p->label.c_str(), median(p->pss), p->pss.size());
    for (const auto& [name, mib] : p->pss_by_name)
      std::printf("  %s: %.1f MiB\n", name.c_str(), median(mib));
  }
  if (same && !vorn.pss.empty() && !same->pss.empty())
    std::printf("memory ratio vorn/floor painting the same way (medians): %.2f\n",
                median(vorn.pss) / median(same->pss));
  if (!vorn.pss.empty() && !floor.pss.empty()) {
    std::printf("memory ratio vorn/floor (medians): %.2f\n", median(vorn.pss) / median(floor.pss));
    // Against the floor that paints as vorn does, where there is one: the same kind of memory.
    const Program& base = same ? *same : floor;
    std::printf("where the memory differs, against %s:\n", base.label.c_str());
    // The program's own process (named after each program), then the web view's helpers.
    print_differences(vorn, "vorn", base, fs::path(base.path).filename().string().substr(0, 15),
                      12);
    for (const auto& [name, parts] : vorn.pss_by_part)
      if (name != "vorn" && base.pss_by_part.contains(name))
        print_differences(vorn, name, base, name, 12);
  }
  return vorn.drawn_ms.size() == static_cast<size_t>(runs) &&
                 vorn_new.drawn_ms.size() == static_cast<size_t>(runs)
             ? 0
             : 1;
}
