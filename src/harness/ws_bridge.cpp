#include "ws_bridge.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace vorn::harness {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// The request is accepted only at path "/" with the expected `token` query value.
bool target_allowed(std::string_view target, const std::string& token) {
  const auto q = target.find('?');
  if (target.substr(0, q) != "/") return false;
  if (q == std::string_view::npos) return false;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == "token" && eq != std::string_view::npos &&
        percent_decode(pair.substr(eq + 1)) == token) {
      return true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

class Session;

struct WsBridge::Impl {
  Impl(unsigned short port, std::string token, Handler handler)
      : port(port), token(std::move(token)), handler(std::move(handler)), acceptor(io) {}

  void accept();
  void add(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(mu);
    sessions.insert(s);
  }
  void remove(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(mu);
    sessions.erase(s);
  }

  unsigned short port;
  std::string token;
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;
  std::mutex mu;
  std::set<std::shared_ptr<Session>> sessions;
};

// One client: upgrade check, then a read loop and a queue of outgoing frames. Everything runs
// on the bridge's single io thread; other threads hand frames over with `send`.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The bridge outlives every session: its io_context destroys them when it goes away.
  Session(tcp::socket socket, WsBridge::Impl* bridge) : ws_(std::move(socket)), bridge_(bridge) {}

  void start() {
    http::async_read(
        ws_.next_layer(), buffer_, request_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->on_request(ec); });
  }

  void send(std::string text) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (!self->open_) return;
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->write_next();
    });
  }

 private:
  void on_request(beast::error_code ec) {
    if (ec) return;
    if (!websocket::is_upgrade(request_) ||
        !target_allowed(std::string_view(request_.target().data(), request_.target().size()),
                        bridge_->token)) {
      auto res = std::make_shared<http::response<http::string_body>>(http::status::unauthorized,
                                                                     request_.version());
      res->set(http::field::content_type, "text/plain");
      res->body() = "unauthorized";
      res->prepare_payload();
      http::async_write(ws_.next_layer(), *res,
                        [self = shared_from_this(), res](beast::error_code, size_t) {
                          beast::error_code ignored;
                          self->ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
                        });
      return;
    }
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      self->bridge_->add(self);
      self->read();
    });
  }

  void read() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->open_ = false;
        self->bridge_->remove(self);
        return;
      }
      std::string text = beast::buffers_to_string(self->incoming_.data());
      self->incoming_.consume(self->incoming_.size());
      std::weak_ptr<Session> weak = self;
      self->bridge_->handler(text, [weak](std::string reply) {
        if (auto s = weak.lock()) s->send(std::move(reply));
      });
      self->read();
    });
  }

  void write_next() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      if (ec) {
                        self->open_ = false;
                        self->queue_.clear();
                        return;
                      }
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write_next();
                    });
  }

  websocket::stream<tcp::socket> ws_;
  WsBridge::Impl* bridge_;
  beast::flat_buffer buffer_;
  beast::flat_buffer incoming_;
  http::request<http::string_body> request_;
  std::deque<std::string> queue_;
  bool open_ = false;
};

void WsBridge::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;  // the acceptor was closed
    std::make_shared<Session>(std::move(socket), this)->start();
    accept();
  });
}

WsBridge::WsBridge(unsigned short port, std::string token, Handler handler)
    : impl_(std::make_unique<Impl>(port, std::move(token), std::move(handler))) {}

WsBridge::~WsBridge() {
  if (impl_->thread.joinable()) {
    impl_->io.stop();
    impl_->thread.join();
  }
  std::lock_guard lock(impl_->mu);
  impl_->sessions.clear();
}

Status WsBridge::start() {
  beast::error_code ec;
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), impl_->port);
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec.message());
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
  return ok_status();
}

void WsBridge::broadcast(const std::string& text) {
  std::lock_guard lock(impl_->mu);
  for (const auto& s : impl_->sessions) s->send(text);
}

}  // namespace vorn::harness
