#include "ws.h"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <functional>
#include <thread>
#include <variant>

#include "db.h"
#include "http.h"
#include "lib.h"
#include "sync.h"

namespace vorn::ws {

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
  std::function<void()> cancel;  // closes the socket of the current connection, if any
  std::atomic<bool> done{false};

  void set_cancel(std::function<void()> f) {
    std::lock_guard lock(mu);
    cancel = std::move(f);
  }
  void cut() {
    std::lock_guard lock(mu);
    if (cancel) cancel();
  }
};

namespace {

constexpr int kMaxDelaySeconds = 30;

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

std::optional<std::string> stored_token(Host& host) {
  auto token = db::kv_get(*host.db().lock(), "token");
  if (!token || token->empty()) return std::nullopt;
  return token;
}

// Reads frames until the connection ends or the loop is retired.
template <class Stream>
Attempt read_frames(Host& host, websocket::stream<Stream>& ws, const std::atomic<uint64_t>& gen,
                    uint64_t g) {
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    ws.read(buffer, ec);
    if (ec) return Closed{};
    if (gen.load() != g) return Closed{};
    if (ws.got_text()) {
      std::string frame = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      dispatch_frame(host, frame);
    } else {
      buffer.consume(buffer.size());
    }
  }
}

template <class Stream>
Attempt handshake_and_read(Host& host, asio::io_context& io, websocket::stream<Stream>& ws,
                           const Endpoint& ep, const std::string& target,
                           const std::atomic<uint64_t>& gen, uint64_t g) {
  websocket::response_type res;
  beast::error_code ec;
  const bool default_port = ep.port == (ep.tls ? "443" : "80");
  // The asynchronous form, run to completion here, because only it hands back the refusing
  // answer (and so its status) when the service declines the upgrade.
  ws.async_handshake(res, default_port ? ep.host : ep.host + ":" + ep.port, target,
                     [&ec](beast::error_code e) { ec = e; });
  io.run();
  io.restart();
  if (ec) {
    if (res.result_int() == 401) return Unauthorized{};
    return Failed{};
  }
  return read_frames(host, ws, gen, g);
}

Attempt connect_once(Host& host, const Endpoint& ep, const std::string& token,
                     const std::atomic<uint64_t>& gen, uint64_t g, RealtimeLink::Loop& loop) {
  asio::io_context io;
  tcp::resolver resolver(io);
  beast::error_code ec;
  auto addresses = resolver.resolve(ep.host, ep.port, ec);
  if (ec) return Failed{};
  const std::string target = "/ws?token=" + http::encode_segment(token);

  // Lets a retiring start/stop cut this connection; declared after the socket, so it is
  // disarmed before the socket (and its descriptor) goes away.
  struct Armed {
    RealtimeLink::Loop& loop;
    Armed(RealtimeLink::Loop& l, tcp::socket& sock) : loop(l) {
      const int fd = sock.native_handle();
      loop.set_cancel([fd] { ::shutdown(fd, SHUT_RDWR); });
    }
    ~Armed() { loop.set_cancel(nullptr); }
  };

  if (!ep.tls) {
    websocket::stream<tcp::socket> ws(io);
    asio::connect(ws.next_layer(), addresses, ec);
    if (ec) return Failed{};
    Armed armed(loop, ws.next_layer());
    if (gen.load() != g) return Closed{};
    return handshake_and_read(host, io, ws, ep, target, gen, g);
  }

  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_default_verify_paths(ec);
  if (host.options().ca_file) ctx.load_verify_file(host.options().ca_file->string(), ec);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  websocket::stream<asio::ssl::stream<tcp::socket>> ws(io, ctx);
  auto& tls = ws.next_layer();
  if (!SSL_set_tlsext_host_name(tls.native_handle(), ep.host.c_str())) return Failed{};
  tls.set_verify_callback(asio::ssl::host_name_verification(ep.host));
  asio::connect(tls.next_layer(), addresses, ec);
  if (ec) return Failed{};
  Armed armed(loop, tls.next_layer());
  if (gen.load() != g) return Closed{};
  tls.handshake(asio::ssl::stream_base::client, ec);
  if (ec) return Failed{};
  return handshake_and_read(host, io, ws, ep, target, gen, g);
}

void run_loop(Host& host, const std::atomic<uint64_t>& gen, uint64_t g, RealtimeLink::Loop& loop) {
  const auto ep = endpoint_of(host.options().service_origin);
  int delay = 1;
  while (gen.load() == g) {
    auto token = stored_token(host);
    if (!token) {
      wait_for(gen, g, 1);
      continue;
    }
    Attempt a = ep ? connect_once(host, *ep, *token, gen, g, loop) : Attempt{Failed{}};
    if (std::holds_alternative<Unauthorized>(a)) {
      host.platform().emit("session-expired", nullptr);
      return;
    }
    if (std::holds_alternative<Closed>(a)) delay = 1;
    if (gen.load() != g) return;
    wait_for(gen, g, delay);
    delay = std::min(delay * 2, kMaxDelaySeconds);
  }
}

std::optional<Json> parse_typed(const std::string& frame, std::string_view type) {
  Json v = Json::parse(frame, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  auto t = v.find("type");
  if (t == v.end() || !t->is_string() || t->get<std::string>() != type) return std::nullopt;
  auto d = v.find("data");
  return d == v.end() ? Json(nullptr) : *d;
}

std::string string_or(const Json& data, const char* key, std::string fallback) {
  if (!data.is_object()) return fallback;
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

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

void dispatch_frame(Host& host, const std::string& frame) {
  if (frame.find("typing") != std::string::npos) {
    if (auto data = parse_typed(frame, "typing")) {
      host.platform().emit("peer-typing", *data);
      return;
    }
  }
  if (frame.find("admin_notice") != std::string::npos) {
    if (auto data = parse_typed(frame, "admin_notice")) {
      host.platform().emit("admin-notice", *data);
      if (!host.platform().main_window_focused()) {
        std::string title = string_or(*data, "title", "");
        host.platform().notify(title.empty() ? "Vorn" : title, string_or(*data, "text", ""));
      }
      return;
    }
  }
  if (frame.find("message_") != std::string::npos) {
    Json value = Json::parse(frame, nullptr, false);
    if (!value.is_discarded()) sync::apply_pushed_change(host, value);
  }
  (void)sync::sync_all(host);
}

RealtimeLink::~RealtimeLink() {
  retire_all();
  std::lock_guard lock(mu_);
  for (auto& loop : loops_) {
    if (loop->thread.joinable()) loop->thread.join();
  }
}

uint64_t RealtimeLink::retire_all() {
  const uint64_t g = generation_.fetch_add(1) + 1;
  std::lock_guard lock(mu_);
  for (auto& loop : loops_) loop->cut();
  return g;
}

void RealtimeLink::start() {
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
    run_loop(host_, generation_, loop->generation, *loop);
    loop->done.store(true);
  });
  loops_.push_back(std::move(loop));
}

void RealtimeLink::stop() { retire_all(); }

}  // namespace vorn::ws
