// vorn-bench-lanes: how long `send_message`, `logout` and `sync_all` wait to start while 100
// media downloads are queued, against an in-process service whose files take 50 ms each.
// A service command has started when its first request reaches the service; `logout` does
// only local work, so its reply marks its start.
//
//   vorn-bench-lanes [rounds]

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "stats.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vorn;

constexpr int kQueuedDownloads = 100;
constexpr auto kFileDelay = std::chrono::milliseconds(50);

// Counts finished downloads (each ends with `db-updated`; the commands' own events are counted
// out by the caller).
class CountingPlatform : public Platform {
 public:
  explicit CountingPlatform(fs::path dir) : dir_(std::move(dir)) {}
  void emit(const std::string&, const Json&) override {
    std::lock_guard lock(mu_);
    ++updates_;
    cv_.notify_all();
  }
  void notify(const std::string&, const std::string&) override {}
  bool main_window_focused() const override { return false; }
  Expected<fs::path> app_data_dir() const override { return dir_; }
  void wait_updates(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return updates_ >= n; });
  }
  size_t updates() {
    std::lock_guard lock(mu_);
    return updates_;
  }

 private:
  fs::path dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t updates_ = 0;
};

// When the service first saw a request on the watched path since it was armed.
class Arrival {
 public:
  void arm(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu_);
    method_ = method;
    path_ = path;
    at_.reset();
  }
  void seen(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    if (!at_ && req.method == method_ && req.path == path_) at_ = Clock::now();
  }
  std::optional<Clock::time_point> at() {
    std::lock_guard lock(mu_);
    return at_;
  }

 private:
  std::mutex mu_;
  std::string method_, path_;
  std::optional<Clock::time_point> at_;
};

Outcome run(Host& host, const std::string& cmd, Json args = Json::object()) {
  std::promise<Outcome> reply;
  auto done = reply.get_future();
  host.invoke(cmd, args, [&reply](Outcome o) { reply.set_value(std::move(o)); });
  return done.get();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  Arrival arrival;
  std::atomic<int> next_id{1};
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
    arrival.seen(req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/files/.*", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(kFileDelay);
    res.set_content(std::string(64 * 1024, 'm'), "image/png");
  });
  server.Post(
      "/api/conversations/c/messages", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content(Json{{"id", next_id++}, {"content", "hi"}}.dump(), "application/json");
      });
  server.Get("/api/conversations", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"conversations":[]})", "application/json");
  });
  server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  server.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });

  std::string tmpl = (fs::temp_directory_path() / "vorn-bench-lanes-XXXXXX").string();
  const fs::path tmp = mkdtemp(tmpl.data());
  std::vector<double> send_ms, logout_ms, sync_ms;
  {
    CountingPlatform platform(tmp);
    Host host(platform, HostOptions{"http://127.0.0.1:" + std::to_string(port), "", std::nullopt,
                                    std::nullopt});
    host.setup();
    for (int round = 0; round < rounds; ++round) {
      {
        auto conn = host.db().lock();
        (void)db::kv_set(*conn, "token", "tok");
        (void)db::kv_set(*conn, "user", R"({"id":"me"})");
      }
      const size_t before = platform.updates();
      for (int i = 0; i < kQueuedDownloads; ++i) {
        const std::string url = "/files/r" + std::to_string(round) + "-" + std::to_string(i);
        (void)run(host, "download_media", {{"url", url}});
      }
      struct Probe {
        const char* cmd;
        Json args;
        const char* method;  // nullptr: the reply marks the start
        const char* path;
        std::vector<double>* out;
      } probes[] = {
          {"send_message",
           {{"convId", "c"}, {"content", "hi"}},
           "POST",
           "/api/conversations/c/messages",
           &send_ms},
          {"logout", Json::object(), nullptr, nullptr, &logout_ms},
          {"sync_all", Json::object(), "GET", "/api/conversations", &sync_ms},
      };
      for (auto& p : probes) {
        if (p.method != nullptr) arrival.arm(p.method, p.path);
        const auto start = Clock::now();
        Outcome o = run(host, p.cmd, p.args);
        const auto replied = Clock::now();
        if (!o.ok) {
          std::fprintf(stderr, "vorn-bench-lanes: %s failed: %s\n", p.cmd, o.value.dump().c_str());
          return 1;
        }
        const auto started = p.method != nullptr ? arrival.at().value_or(replied) : replied;
        p.out->push_back(std::chrono::duration<double, std::milli>(started - start).count());
      }
      // send_message and sync_all emit one update each; every download another.
      platform.wait_updates(before + 2 + kQueuedDownloads);
    }
  }
  server.stop();
  listener.join();
  std::error_code ec;
  fs::remove_all(tmp, ec);

  std::printf("wait to start with %d downloads queued (%lld ms each), %d rounds\n",
              kQueuedDownloads, static_cast<long long>(kFileDelay.count()), rounds);
  bench::report("send_message", send_ms);
  bench::report("logout", logout_ms);
  bench::report("sync_all", sync_ms);
  return 0;
}
