#pragma once

// The host's HTTP layer on libcurl: one easy handle per request, all of them drawing on one
// shared connection cache (plus DNS and TLS session caches), so a sync of many conversations
// pays for one TCP and TLS handshake instead of one per request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util.h"

namespace vorn::http {

struct Request {
  std::string method = "GET";  // GET, POST or PATCH
  std::string url;
  // Sends "Authorization: Bearer " + token when set (an empty token is sent as it is).
  std::optional<std::string> bearer;
  // A JSON body sent with "content-type: application/json"; a POST without one sends none.
  std::optional<Json> body;
  // Limits on connecting and on the whole exchange; zero leaves libcurl's own.
  std::chrono::seconds connect_timeout{0};
  std::chrono::seconds timeout{0};
};

struct Response {
  long status = 0;
  std::string body;
};

// Totals since the client was made, for benchmarks and tests.
struct Stats {
  uint64_t requests = 0;
  uint64_t new_connections = 0;
};

class Client {
 public:
  // TLS verifies against the system's trust store; `ca_file` adds one more trusted CA.
  explicit Client(std::optional<std::filesystem::path> ca_file);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads the whole answer. Fails only on transport problems (no
  // connection, TLS failure, broken answer), with libcurl's text; any status is a Response.
  // Safe to call from several threads at once.
  Expected<Response> perform(const Request& request);

  Stats stats() const;

 private:
  struct Share;
  std::unique_ptr<Share> share_;
  std::optional<std::string> ca_file_;
  std::atomic<uint64_t> requests_{0};
  std::atomic<uint64_t> connects_{0};
};

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(long status);
// "404 Not Found": the three-digit code, a blank and the reason phrase.
std::string status_text(long status);

// Percent-encodes everything but RFC 3986 unreserved characters, so a value placed in a URL
// path stays one segment ("/" and "?" cannot change which endpoint a request reaches).
std::string encode_segment(std::string_view value);

}  // namespace vorn::http
