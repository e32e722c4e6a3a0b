#pragma once

// An in-process fake of the service for exact wire cases (statuses, bodies, dropped answers),
// and a host wired to it with a platform that records events and notifications.

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
    // A stop() that comes before the thread listens is lost, and the join then waits for ever
    // (a test that skips at once under Wine's slow thread start).
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  SilentServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SilentServer() {
    io_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  size_t open_now() const { return open_now_; }
  size_t peak() const { return peak_; }
  // Waits (bounded) until `n` requests are open at once.
  bool wait_open(size_t n) const {
    for (int i = 0; i < 3000 && open_now_ < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return open_now_ >= n;
  }

 private:
  struct Client {
    explicit Client(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
    boost::asio::ip::tcp::socket socket;
    std::string head;  // its first bytes
    std::array<char, 4096> buffer{};
  };
  static constexpr std::string_view kBeacon = "POST /api/beacon ";

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
      if (ec) return;
      auto client = std::make_shared<Client>(std::move(s));
      clients_.insert(client);
      read(client);
      accept();
    });
  }
  void read(const std::shared_ptr<Client>& client) {
    client->socket.async_read_some(boost::asio::buffer(client->buffer),
                                   [this, client](boost::system::error_code ec, size_t n) {
                                     if (ec) {
                                       clients_.erase(client);
                                     } else if (client->head.size() < kBeacon.size()) {
                                       client->head.append(client->buffer.data(), n);
                                     }
                                     recount();
                                     if (!ec) read(client);
                                   });
  }
  void recount() {
    size_t requests = 0;
    for (const auto& c : clients_) {
      requests += c->head.size() >= kBeacon.size() && !c->head.starts_with(kBeacon);
    }
    open_now_ = requests;
    peak_ = std::max<size_t>(peak_, requests);
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::set<std::shared_ptr<Client>> clients_;  // the server thread's alone
  int port_ = 0;
  std::thread thread_;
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
    // A stop() that comes before the thread listens is lost, and the join then waits for ever
    // (a test that skips at once under Wine's slow thread start).
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
