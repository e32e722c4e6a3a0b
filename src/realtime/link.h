#pragma once

// The real-time link: one WebSocket to the service with its deadlines, heartbeat and back-off;
// it moves frames to a sink and knows nothing of what they mean.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"

namespace vorn::realtime {

// Where the real-time link connects, derived from the service origin (http → ws, https → wss).
struct Endpoint {
  bool tls = false;
  std::string host;
  std::string port;
};
std::optional<Endpoint> endpoint_of(const std::string& service_origin);

// Bounds on the real-time link's waits.
struct Limits {
  // Connecting, the TLS handshake and the upgrade together.
  std::chrono::milliseconds open{std::chrono::seconds(15)};
  // Silence from the service after which the host sends a ping.
  std::chrono::milliseconds ping_after{std::chrono::seconds(15)};
  // Further silence after that ping after which the connection counts as dead.
  std::chrono::milliseconds pong_within{std::chrono::seconds(10)};
};

// A name lookup: the addresses of `host`:`port`, none when it cannot be resolved.
using Lookup = std::function<std::vector<boost::asio::ip::tcp::endpoint>(const std::string& host,
                                                                         const std::string& port)>;
// The system resolver (getaddrinfo).
std::vector<boost::asio::ip::tcp::endpoint> system_lookup(const std::string& host,
                                                          const std::string& port);

// Runs `lookup` on a thread of its own and waits for it at most `deadline`, and only while
// `cut` says false (checked several times a second). A lookup cannot be interrupted, so one
// given up on finishes alone and its answer is dropped. Nothing when given up or not found.
std::optional<std::vector<boost::asio::ip::tcp::endpoint>> resolve_within(
    const Lookup& lookup, const std::string& host, const std::string& port,
    std::chrono::milliseconds deadline, const std::function<bool()>& cut);

// A pushed frame larger than this is a protocol error that ends the connection.
inline constexpr size_t kMaxFrameBytes = size_t{1} << 20;

// Where the link connects and whom it trusts.
struct Settings {
  std::string service_origin;
  // Certificates trusted instead of the system's, for tests against a local service.
  std::optional<std::filesystem::path> ca_file;
};

// The session's token as it stands now; nothing while signed out.
using TokenSource = std::function<std::optional<std::string>()>;

// What the link hands on: it moves frames and knows nothing of their meaning.
struct Sink {
  // Every text frame the service pushes, on the link's thread.
  std::function<void(const std::string& frame)> frame;
  // The service refused the token: the session is over.
  std::function<void()> session_expired;
};

// The one WebSocket to the service. Each start retires every running loop by moving the
// process-wide generation on; a loop runs only while the generation holds its own value.
class RealtimeLink {
 public:
  RealtimeLink(Settings settings, TokenSource token, Sink sink, Limits limits = {});
  ~RealtimeLink();
  RealtimeLink(const RealtimeLink&) = delete;
  RealtimeLink& operator=(const RealtimeLink&) = delete;

  // Starts a new loop in place of the running one, except when the running loop's connection
  // is open with the token stored now: that one is kept, and nothing pushed meanwhile is lost.
  void start();
  void stop();
  // The generation of the newest loop.
  uint64_t generation() const { return generation_.load(); }

  // Hands one pushed text frame to the sink.
  void dispatch_frame(const std::string& frame);
  // Tells the sink the session expired for the loop of generation `g` only while that loop is
  // current: a retired loop's late answer must not sign out whoever is signed in by then.
  void expire_if_current(uint64_t g);

  const Settings& settings() const { return settings_; }

  // start_ws and stop_ws.
  void register_commands(CommandTable& table);
  std::optional<std::string> token() const { return token_(); }

  struct Loop;

 private:
  // Moves the generation on and cuts every open connection; returns the new generation.
  uint64_t retire_all();

  Settings settings_;
  TokenSource token_;
  Sink sink_;
  Limits limits_;
  std::atomic<uint64_t> generation_{0};  // moved on under mu_
  std::mutex mu_;
  std::vector<std::shared_ptr<Loop>> loops_;
};

}  // namespace vorn::realtime
