#include "realtime/link.h"

#include <boost/asio/connect.hpp>
// getaddrinfo and shutdown with each system's own headers (winsock on Windows).
#include <boost/asio/detail/socket_types.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>
#include <type_traits>
#include <variant>

#include "base/log.h"
#include "base/os/paths.h"
#include "net/http.h"
#include "net/system_roots.h"

namespace vorn::realtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// One loop: its thread, and a way to cut its connection when it is retired, so a stopped link
// does not keep a socket open until the service happens to push something.
struct RealtimeLink::Loop {
  uint64_t generation = 0;
  std::thread thread;
  std::mutex mu;
  std::function<void()> cancel;          // closes the socket of the current connection, if any
  std::optional<std::string> open_with;  // the token of the connection while it is upgraded
  std::atomic<bool> done{false};

  void set_cancel(std::function<void()> f) {
    std::lock_guard lock(mu);
    cancel = std::move(f);
  }
  void set_open(std::optional<std::string> token) {
    std::lock_guard lock(mu);
    open_with = std::move(token);
  }
  bool open_for(const std::string& token) {
    std::lock_guard lock(mu);
    return open_with == token;
  }
  void cut() {
    std::lock_guard lock(mu);
    if (cancel) cancel();
  }
};

namespace {

constexpr int kMaxDelaySeconds = 30;
// How often a connection's bounds are checked.
constexpr auto kTick = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

struct Unauthorized {};
struct Failed {};
struct Closed {};  // a connection was open and has ended
using Attempt = std::variant<Unauthorized, Failed, Closed>;

// Sleeps up to `seconds`, waking early when the generation moves on.
void wait_for(const std::atomic<uint64_t>& gen, uint64_t g, int seconds) {
  using namespace std::chrono;
  const auto until = steady_clock::now() + std::chrono::seconds(seconds);
  while (gen.load() == g && steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(50));
}

// One connection attempt, run on the loop's thread. Every step is asynchronous on one
// io_context, so a watchdog ticking beside it can end the connection whatever it is waiting
// for: an opening that takes too long, a retired generation, a stream that has failed (Beast
// would otherwise wait for the service to close TCP after a protocol error), or a service that
// has gone silent and does not answer a ping.
template <class Stream>
class Connection {
 public:
  Connection(asio::io_context& io, websocket::stream<Stream>& ws, const Limits& limits,
             const std::atomic<uint64_t>& gen, uint64_t g)
      : io_(io), ws_(ws), limits_(limits), gen_(gen), g_(g), timer_(io) {
    opening_until_ = Clock::now() + limits_.open;
    tick();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { timer_.cancel(); }

  // Runs the io_context until the operation started by `start` completes.
  template <class Start>
  beast::error_code await(Start start) {
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    while (!result && io_.run_one() != 0) {
    }
    return result.value_or(asio::error::operation_aborted);
  }

  // From here on the socket is handed to a retiring thread too (see Armed).
  void connected() { connected_ = true; }

  // From the upgrade on: pings when silent, and hears everything the service sends.
  void opened() {
    open_ = true;
    heard();
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
  }
  void heard() {
    last_heard_ = Clock::now();
    ping_sent_.reset();
  }

 private:
  void tick() {
    timer_.expires_after(kTick);
    timer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      if (expired()) {
        cut();
        return;
      }
      tick();
    });
  }

  bool expired() {
    if (gen_.load() != g_) return true;
    const auto now = Clock::now();
    if (!open_) return now >= opening_until_;
    if (!ws_.is_open()) return true;
    if (ping_sent_) return now - *ping_sent_ >= limits_.pong_within;
    if (now - last_heard_ >= limits_.ping_after && !ping_in_flight_) {
      ping_sent_ = now;
      ping_in_flight_ = true;
      ws_.async_ping({}, [this](beast::error_code) { ping_in_flight_ = false; });
    }
    return false;
  }

  // Cancels whatever waits and shuts the socket down. Once connected, the descriptor itself
  // stays open until the stream goes away, so a retiring thread's shutdown of it never meets a
  // reused descriptor.
  void cut() {
    auto& sock = beast::get_lowest_layer(ws_);
    beast::error_code ignored;
    sock.cancel(ignored);
    if (connected_) {
      sock.shutdown(tcp::socket::shutdown_both, ignored);
    } else {
      sock.close(ignored);
    }
  }

  asio::io_context& io_;
  websocket::stream<Stream>& ws_;
  const Limits& limits_;
  const std::atomic<uint64_t>& gen_;
  const uint64_t g_;
  asio::steady_timer timer_;
  Clock::time_point opening_until_;
  bool connected_ = false;
  bool open_ = false;
  Clock::time_point last_heard_;
  std::optional<Clock::time_point> ping_sent_;
  bool ping_in_flight_ = false;
};

// Lets a retiring start/stop cut the connection from another thread; disarmed before the socket
// (and its descriptor) goes away.
struct Armed {
  RealtimeLink::Loop& loop;
  Armed(RealtimeLink::Loop& l, tcp::socket& sock) : loop(l) {
    const auto fd = sock.native_handle();
    loop.set_cancel([fd] { ::shutdown(fd, BOOST_ASIO_OS_DEF(SHUT_RDWR)); });
  }
  ~Armed() { loop.set_cancel(nullptr); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

// Marks the loop's connection open with its token for as long as it is upgraded.
struct OpenMark {
  RealtimeLink::Loop& loop;
  OpenMark(RealtimeLink::Loop& l, const std::string& token) : loop(l) { loop.set_open(token); }
  ~OpenMark() { loop.set_open(std::nullopt); }
  OpenMark(const OpenMark&) = delete;
  OpenMark& operator=(const OpenMark&) = delete;
};

// The upgrade, then frames until the connection ends or the loop is retired.
template <class Stream>
Attempt upgrade_and_read(RealtimeLink& link, Connection<Stream>& conn,
                         websocket::stream<Stream>& ws, const Endpoint& ep,
                         const std::string& token, const std::atomic<uint64_t>& gen, uint64_t g,
                         RealtimeLink::Loop& loop) {
  const std::string target = "/ws?token=" + http::encode_segment(token);
  websocket::response_type res;
  const bool default_port = ep.port == (ep.tls ? "443" : "80");
  const std::string host_field = default_port ? ep.host : ep.host + ":" + ep.port;
  // The asynchronous form, because only it hands back the refusing answer (and so its status)
  // when the service declines the upgrade.
  ws.read_message_max(kMaxFrameBytes);
  if (auto ec = conn.await([&](auto h) { ws.async_handshake(res, host_field, target, h); })) {
    if (res.result_int() == 401) return Unauthorized{};
    return Failed{};
  }
  conn.opened();
  OpenMark mark(loop, token);
  beast::flat_buffer buffer;
  for (;;) {
    if (conn.await([&](auto h) { ws.async_read(buffer, h); })) return Closed{};
    conn.heard();
    if (gen.load() != g) return Closed{};
    if (ws.got_text()) link.dispatch_frame(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
  }
}

Attempt connect_once(RealtimeLink& link, const Endpoint& ep, const std::string& token,
                     const Limits& limits, const std::atomic<uint64_t>& gen, uint64_t g,
                     RealtimeLink::Loop& loop) {
  // Resolved off this thread: a resolver that hangs must not hold a retired loop, nor the
  // program at exit, and asio's own resolver joins its lookup when the io_context goes.
  auto addresses = resolve_within(system_lookup, ep.host, ep.port, limits.open,
                                  [&gen, g] { return gen.load() != g; });
  if (!addresses) return Failed{};
  asio::io_context io;
  beast::error_code ec;

  if (!ep.tls) {
    websocket::stream<tcp::socket> ws(io);
    Connection conn(io, ws, limits, gen, g);
    auto& sock = ws.next_layer();
    if (conn.await([&](auto h) { asio::async_connect(sock, *addresses, h); })) return Failed{};
    conn.connected();
    Armed armed(loop, sock);
    if (gen.load() != g) return Closed{};
    return upgrade_and_read(link, conn, ws, ep, token, gen, g, loop);
  }

  asio::ssl::context ctx(asio::ssl::context::tls_client);
  net::trust_system_roots(ctx.native_handle());
  if (link.settings().ca_file) ctx.load_verify_file(os::utf8(*link.settings().ca_file), ec);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  websocket::stream<asio::ssl::stream<tcp::socket>> ws(io, ctx);
  Connection conn(io, ws, limits, gen, g);
  auto& tls = ws.next_layer();
  if (!SSL_set_tlsext_host_name(tls.native_handle(), ep.host.c_str())) return Failed{};
  tls.set_verify_callback(asio::ssl::host_name_verification(ep.host));
  auto& sock = tls.next_layer();
  if (conn.await([&](auto h) { asio::async_connect(sock, *addresses, h); })) return Failed{};
  conn.connected();
  Armed armed(loop, sock);
  if (gen.load() != g) return Closed{};
  if (conn.await([&](auto h) { tls.async_handshake(asio::ssl::stream_base::client, h); }))
    return Failed{};
  return upgrade_and_read(link, conn, ws, ep, token, gen, g, loop);
}

void run_loop(RealtimeLink& link, const Limits& limits, const std::atomic<uint64_t>& gen,
              uint64_t g, RealtimeLink::Loop& loop) {
  const auto ep = endpoint_of(link.settings().service_origin);
  int delay = 1;
  while (gen.load() == g) {
    auto token = link.token();
    if (!token) {
      wait_for(gen, g, 1);
      continue;
    }
    Attempt a = ep ? connect_once(link, *ep, *token, limits, gen, g, loop) : Attempt{Failed{}};
    if (std::holds_alternative<Unauthorized>(a)) {
      link.expire_if_current(g);
      return;
    }
    if (std::holds_alternative<Closed>(a)) delay = 1;
    if (gen.load() != g) return;
    wait_for(gen, g, delay);
    delay = std::min(delay * 2, kMaxDelaySeconds);
  }
}

}  // namespace

std::vector<tcp::endpoint> system_lookup(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<tcp::endpoint> out;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return out;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addr == nullptr) continue;
    tcp::endpoint ep;
    if (a->ai_addrlen > ep.capacity()) continue;
    std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
    ep.resize(a->ai_addrlen);
    out.push_back(ep);
  }
  return out;
}

std::optional<std::vector<tcp::endpoint>> resolve_within(const Lookup& lookup,
                                                         const std::string& host,
                                                         const std::string& port,
                                                         std::chrono::milliseconds deadline,
                                                         const std::function<bool()>& cut) {
  // Shared with the lookup's thread, which may outlive this call.
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::vector<tcp::endpoint>> found;
  };
  auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, lookup, host, port] {
      auto found = lookup(host, port);
      std::lock_guard lock(answer->mu);
      answer->found = std::move(found);
      answer->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  const auto until = Clock::now() + deadline;
  std::unique_lock lock(answer->mu);
  while (!answer->found) {
    if (cut() || Clock::now() >= until) return std::nullopt;
    answer->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (answer->found->empty()) return std::nullopt;
  return std::move(*answer->found);
}

std::optional<Endpoint> endpoint_of(const std::string& origin) {
  Endpoint ep;
  std::string_view rest(origin);
  if (rest.starts_with("https://")) {
    ep.tls = true, rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find('/'));
  const auto colon = rest.rfind(':');
  const bool bracketed = rest.starts_with('[');
  if (colon != std::string_view::npos && (!bracketed || rest.find(']') < colon)) {
    ep.port = std::string(rest.substr(colon + 1));
    rest = rest.substr(0, colon);
  } else {
    ep.port = ep.tls ? "443" : "80";
  }
  if (bracketed && rest.size() >= 2) rest = rest.substr(1, rest.size() - 2);
  ep.host = std::string(rest);
  if (ep.host.empty() || ep.port.empty()) return std::nullopt;
  return ep;
}

RealtimeLink::RealtimeLink(Settings settings, TokenSource token, Sink sink, Limits limits)
    : settings_(std::move(settings)),
      token_(std::move(token)),
      sink_(std::move(sink)),
      limits_(limits) {}

void RealtimeLink::dispatch_frame(const std::string& frame) {
  if (sink_.frame) sink_.frame(frame);
}

RealtimeLink::~RealtimeLink() {
  retire_all();
  std::lock_guard lock(mu_);
  for (auto& loop : loops_) {
    if (loop->thread.joinable()) loop->thread.join();
  }
}

uint64_t RealtimeLink::retire_all() {
  std::lock_guard lock(mu_);
  const uint64_t g = generation_.fetch_add(1) + 1;
  for (auto& loop : loops_) loop->cut();
  return g;
}

void RealtimeLink::expire_if_current(uint64_t g) {
  // Under the lock the generation moves on under, so no retirement slips in between.
  std::lock_guard lock(mu_);
  if (generation_.load() != g) {
    log_line("ws: retired link's session-expired dropped");
    return;
  }
  if (sink_.session_expired) sink_.session_expired();
}

void RealtimeLink::start() {
  // The web UI starts the link on every screen change; a reconnect each time would drop what
  // the service pushes in between.
  if (auto token = token_()) {
    std::lock_guard lock(mu_);
    if (!loops_.empty()) {
      Loop& last = *loops_.back();
      if (last.generation == generation_.load() && !last.done.load() && last.open_for(*token)) {
        return;
      }
    }
  }
  const uint64_t g = retire_all();
  std::lock_guard lock(mu_);
  // Loops that have ended are joined here so their threads do not pile up.
  std::erase_if(loops_, [](const std::shared_ptr<Loop>& l) {
    if (!l->done.load()) return false;
    l->thread.join();
    return true;
  });
  auto loop = std::make_shared<Loop>();
  loop->generation = g;
  loop->thread = std::thread([this, loop] {
    run_loop(*this, limits_, generation_, loop->generation, *loop);
    loop->done.store(true);
  });
  loops_.push_back(std::move(loop));
}

void RealtimeLink::stop() { retire_all(); }

void RealtimeLink::register_commands(CommandTable& t) {
  t.add<>("start_ws", Lane::Inline, {}, [this] {
    start();
    return reply_ok();
  });
  t.add<>("stop_ws", Lane::Inline, {}, [this] {
    stop();
    return reply_ok();
  });
}

}  // namespace vorn::realtime
