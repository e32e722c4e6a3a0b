#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// Handles one pushed text frame: typing and operator notices become events, anything else
// (malformed frames included) is answered with a full sync, awaited.
void dispatch_frame(Host& host, const std::string& frame);

// The one WebSocket to the service. Each start retires every running loop by moving the
// process-wide generation on; a loop runs only while the generation holds its own value.
class RealtimeLink {
 public:
  explicit RealtimeLink(Host& host) : host_(host) {}
  ~RealtimeLink();
  RealtimeLink(const RealtimeLink&) = delete;
  RealtimeLink& operator=(const RealtimeLink&) = delete;

  void start();
  void stop();

  struct Loop;

 private:
  // Moves the generation on and cuts every open connection; returns the new generation.
  uint64_t retire_all();

  Host& host_;
  std::atomic<uint64_t> generation_{0};
  std::mutex mu_;
  std::vector<std::shared_ptr<Loop>> loops_;
};

}  // namespace vorn::ws
