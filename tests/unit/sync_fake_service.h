#pragma once

// An in-process fake of the service for exact wire cases (statuses, bodies, dropped answers),
// and a host wired to it with a platform that records events and notifications.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "test_support.h"

// Its own namespace: other suites link fakes of their own into the same test program.
namespace vorn::sync_testing {

using testing::slurp;
using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

struct SeenRequest {
  std::string method;
  std::string target;  // as sent: path and query, still percent-encoded
  std::string body;
  std::optional<std::string> authorization;
  std::string content_type;

  Json json() const { return Json::parse(body, nullptr, false); }
};

struct Canned {
  int status = 200;
  std::string body = "{}";
  bool drop = false;     // send the headers, then close the connection mid-body
  std::string location;  // sent as the Location header when set
};

class FakeService {
 public:
  FakeService() {
    server_.set_keep_alive_max_count(100000);
    // A thread per kept connection: the host keeps up to 16 open, more than the default pool.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res);
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    // Bound and listening from here on: early connections wait in the backlog.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeService() {
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Answers `method target` (target with its query, as sent) from now on.
  void on(const std::string& method, const std::string& target, int status, std::string body) {
    std::lock_guard lock(mu_);
    canned_[method + " " + target] = {status, std::move(body), false, {}};
  }
  void on_json(const std::string& method, const std::string& target, int status, const Json& body) {
    on(method, target, status, body.dump());
  }
  // Answers `method target` with `status` pointing at `location`.
  void redirect(const std::string& method, const std::string& target, int status,
                std::string location) {
    std::lock_guard lock(mu_);
    canned_[method + " " + target] = {status, "{}", false, std::move(location)};
  }
  void drop(const std::string& method, const std::string& target) {
    std::lock_guard lock(mu_);
    canned_[method + " " + target] = {200, std::string(64, 'x'), true, {}};
  }
  // Every request not otherwise canned gets this answer.
  void fallback(int status, std::string body) {
    std::lock_guard lock(mu_);
    fallback_ = {status, std::move(body), false, {}};
  }

  // The requests seen so far, start-up beacons left out.
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  void forget() {
    std::lock_guard lock(mu_);
    seen_.clear();
  }

  // Runs for every request (beacons left out) before it is answered, on the server's thread:
  // a test can hold an answer back, or look at the host meanwhile.
  void on_arrival(std::function<void(const SeenRequest&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/beacon") {
      res.status = 204;
      return;
    }
    Canned c;
    std::function<void(const SeenRequest&)> hook;
    SeenRequest seen{req.method, req.target, req.body, std::nullopt,
                     req.get_header_value("Content-Type")};
    if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
    {
      std::lock_guard lock(mu_);
      seen_.push_back(seen);
      hook = hook_;
    }
    if (hook) hook(seen);
    {
      std::lock_guard lock(mu_);
      auto it = canned_.find(req.method + " " + req.target);
      c = it != canned_.end() ? it->second : fallback_;
    }
    res.status = c.status;
    if (!c.location.empty()) res.set_header("Location", c.location);
    if (!c.drop) {
      res.set_content(c.body, "application/json");
      return;
    }
    const size_t promised = c.body.size() * 4;
    res.set_content_provider(promised, "application/json",
                             [body = c.body](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write(body.data(), body.size());
                               return true;
                             });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Canned> canned_;
  Canned fallback_{404, R"({"error":"no such endpoint"})", false, {}};
  std::vector<SeenRequest> seen_;
  std::function<void(const SeenRequest&)> hook_;
};

// Holds whoever passes it until it is opened, and counts them. Waits are bounded, so a fault
// shows as a failure rather than a hang.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait_arrivals(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n; });
  }
  size_t arrived() const {
    std::lock_guard lock(mu_);
    return arrived_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t arrived_ = 0;
  bool open_ = false;
};

// A service that accepts connections, reads whatever comes and never answers. Counts the
// connections open at once that carry a request other than the start-up beacon.
class SilentServer {
 public:
  SilentServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_, 64), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~SilentServer() {
    stop_ = true;
    thread_.join();
    for (const auto& [fd, head] : clients_) ::close(fd);
    ::close(listen_);
  }
  int port() const { return port_; }
  size_t open_now() const { return open_now_; }
  size_t peak() const { return peak_; }
  // Waits (bounded) until `n` requests are open at once.
  bool wait_open(size_t n) const {
    for (int i = 0; i < 3000 && open_now_ < n; ++i) usleep(10000);
    return open_now_ >= n;
  }

 private:
  void run() {
    static const std::string kBeacon = "POST /api/beacon ";
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (const auto& [fd, head] : clients_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) clients_[fd];
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          ::close(fds[i].fd);
          clients_.erase(fds[i].fd);
        } else if (std::string& head = clients_[fds[i].fd]; head.size() < kBeacon.size()) {
          head.append(buf, static_cast<size_t>(n));
        }
      }
      size_t requests = 0;
      for (const auto& [fd, head] : clients_) {
        requests += head.size() >= kBeacon.size() && head.rfind(kBeacon, 0) != 0;
      }
      open_now_ = requests;
      peak_ = std::max<size_t>(peak_, requests);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::map<int, std::string> clients_;  // the server thread's alone: each one's first bytes
  std::atomic<size_t> open_now_{0};
  std::atomic<size_t> peak_{0};
};

// An httplib server on a free port of its own, for answers the fake service cannot give
// (chunked, announced but never sent, trickled).
class LocalServer {
 public:
  explicit LocalServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class RecordingPlatform : public Platform {
 public:
  explicit RecordingPlatform(fs::path dir) : dir_(std::move(dir)) {}

  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({event, payload});
    cv_.notify_all();
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mu_);
    notifications_.push_back({title, body});
  }
  bool main_window_focused() const override { return false; }
  Expected<fs::path> app_data_dir() const override { return dir_; }

  size_t count(const std::string& event) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& [name, payload] : events_) n += name == event;
    return n;
  }
  // Waits (bounded, so a fault shows as a failure rather than a hang) for `n` such events.
  bool wait_for(const std::string& event, size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      size_t seen = 0;
      for (const auto& [name, payload] : events_) seen += name == event;
      return seen >= n;
    });
  }
  std::vector<std::pair<std::string, std::string>> notifications() const {
    std::lock_guard lock(mu_);
    return notifications_;
  }
  void forget() {
    std::lock_guard lock(mu_);
    events_.clear();
    notifications_.clear();
  }

 private:
  fs::path dir_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::pair<std::string, std::string>> notifications_;
};

// Runs one command as the bridge would and waits for its reply.
inline Outcome call_command(Host& host, const std::string& name, Json args = Json::object()) {
  std::promise<Outcome> reply;
  auto result = reply.get_future();
  host.invoke(name, args, [&reply](Outcome o) { reply.set_value(std::move(o)); });
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << name << " never replied";
    return reply_err("no reply");
  }
  return result.get();
}

// Signs in the way the web UI does: the token and the user record in the store.
inline void sign_in_as(Host& host, const std::string& token, const std::string& uid) {
  auto conn = host.db().lock();
  ASSERT_TRUE(db::kv_set(*conn, "token", token));
  ASSERT_TRUE(db::kv_set(*conn, "user", Json{{"id", uid}, {"username", uid}}.dump()));
}

// A host on a temporary app data folder, talking to `origin` (the fake service by default).
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { start(service_.origin()); }

  void start(const std::string& origin, http::Limits limits = http::kServiceLimits) {
    host_.reset();
    platform_ = std::make_unique<RecordingPlatform>(dir_.path());
    HostOptions options{origin, "", std::nullopt, std::nullopt, limits};
    // Every sync resends what waits, whatever failed before: the tests of the wait set their own.
    options.outbox_retry_first = std::chrono::milliseconds(0);
    host_ = std::make_unique<Host>(*platform_, options);
    host_->setup();
  }

  Outcome call(const std::string& name, Json args = Json::object()) {
    return call_command(*host_, name, std::move(args));
  }

  void sign_in(const std::string& token = "tok", const std::string& uid = "me") {
    sign_in_as(*host_, token, uid);
  }

  Json local(const std::string& name, Json args = Json::object()) {
    Outcome o = call(name, std::move(args));
    EXPECT_TRUE(o.ok) << name << ": " << o.value.dump();
    return o.value;
  }

  TempDir dir_;
  FakeService service_;
  std::unique_ptr<RecordingPlatform> platform_;
  std::unique_ptr<Host> host_;
};

}  // namespace vorn::sync_testing
