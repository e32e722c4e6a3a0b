#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util.h"

namespace vorn {
class Host;
}

namespace vorn::ws {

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

// Runs `run` on a thread of its own when asked: at most one run at a time, and every ask that
// arrives while a run is under way is folded into one more run after it, which covers them all.
class CoalescedRunner {
 public:
  using Result = Expected<Json>;
  // Told the result of the run that covers the ask, on the runner's thread.
  using After = std::function<void(const Result&)>;

  explicit CoalescedRunner(std::function<Result()> run) : run_(std::move(run)) {}
  // Waits for a run under way; a run still owed does not start, and those waiting for it are
  // told it failed.
  ~CoalescedRunner();
  CoalescedRunner(const CoalescedRunner&) = delete;
  CoalescedRunner& operator=(const CoalescedRunner&) = delete;

  void request(After after = {});

 private:
  void work();

  std::function<Result()> run_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool owed_ = false;
  std::vector<After> waiting_;  // for the owed run
  bool stopping_ = false;
  std::thread thread_;
};

// The one WebSocket to the service. Each start retires every running loop by moving the
// process-wide generation on; a loop runs only while the generation holds its own value.
// Typing and operator notices become events at once; every other frame asks for a full sync,
// and those asks are coalesced so that a burst of frames costs one or two syncs.
class RealtimeLink {
 public:
  explicit RealtimeLink(Host& host, Limits limits = {});
  ~RealtimeLink();
  RealtimeLink(const RealtimeLink&) = delete;
  RealtimeLink& operator=(const RealtimeLink&) = delete;

  // Starts a new loop in place of the running one, except when the running loop's connection
  // is open with the token stored now: that one is kept, and nothing pushed meanwhile is lost.
  void start();
  void stop();
  // The generation of the newest loop.
  uint64_t generation() const { return generation_.load(); }

  // Handles one pushed text frame.
  void dispatch_frame(const std::string& frame);
  // Emits `event` for the loop of generation `g` only while that loop is current: a retired
  // loop's late answer must not sign out whoever is signed in by then.
  void emit_if_current(uint64_t g, const std::string& event);

  struct Loop;

 private:
  // Moves the generation on and cuts every open connection; returns the new generation.
  uint64_t retire_all();

  Host& host_;
  Limits limits_;
  std::atomic<uint64_t> generation_{0};  // moved on under mu_
  std::mutex mu_;
  std::vector<std::shared_ptr<Loop>> loops_;
};

}  // namespace vorn::ws
