#pragma once

// The host's HTTP layer on libcurl. Every transfer of a client runs on that client's one network
// thread, on one curl multi handle: the connection cache (and the TLS sessions) belong to that
// thread alone, so a sync of many conversations pays for one TCP and TLS handshake, and no
// libcurl handle or cache is ever touched by two threads. Callers block on their own answer;
// several callers' transfers run at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::http {

inline constexpr uint64_t kMiB = 1024 * 1024;

// What one request may take before it fails as a network failure.
struct Limits {
  // Resolving the name and the TCP and TLS handshakes.
  std::chrono::milliseconds connect;
  // Longest time without a byte moving in either direction once connected (whole seconds).
  std::chrono::seconds stall;
  // The whole exchange, redirects included, from the moment the request is sent; zero for no
  // limit (a live transfer is then bounded by `stall` alone).
  std::chrono::milliseconds total;
  // Largest success body (2xx) accepted; a larger one fails the request. A body held in memory
  // (no sink, or an answer that is not a success) is held to kMaxBodyInMemory as well.
  uint64_t max_body;
};

// The most of an answer body ever kept in memory: API answers are small, and a failing answer's
// body is only read for its error text.
inline constexpr uint64_t kMaxBodyInMemory = 4 * kMiB;

// Service API requests: a mobile or hotel network may take seconds to connect and pause for a
// long while, but a service that says nothing for half a minute is gone, and one that trickles
// a byte now and then must not hold a request (and the thread waiting on it) for ever.
inline constexpr Limits kServiceLimits{std::chrono::seconds(15), std::chrono::seconds(30),
                                       std::chrono::seconds(90), kMaxBodyInMemory};
// Media files, streamed to disk. No total limit: a large file on a slow link takes as long as it
// takes while bytes keep moving; slower links get longer pauses.
inline constexpr Limits kMediaLimits{std::chrono::seconds(15), std::chrono::seconds(60),
                                     std::chrono::seconds(0), 100 * kMiB};
// An update package, streamed to a file beside the program it replaces; as media otherwise.
inline constexpr Limits kPackageLimits{std::chrono::seconds(15), std::chrono::seconds(60),
                                       std::chrono::seconds(0), 256 * kMiB};

struct Request {
  std::string method = "GET";  // GET, POST or PATCH
  std::string url;
  // Sends "Authorization: Bearer " + token when set (an empty token is sent as it is).
  std::optional<std::string> bearer;
  // A JSON body sent with "content-type: application/json"; a POST without one sends none.
  std::optional<Json> body;
  Limits limits = kServiceLimits;
  // When set, the body of a success answer (2xx) goes here piece by piece instead of into
  // Response::body, up to `limits.max_body`; it runs on the client's network thread while the
  // caller waits, and returning false fails the request. Other answers' bodies stay in
  // Response::body.
  std::function<bool(std::string_view)> sink;
  // Follows up to kMaxRedirects redirects, never from https to http, the way browsers do: a 303
  // (and a 301 or 302 answering a POST) is followed by a GET without a body, a 307 or 308 by the
  // same request; the bearer never goes to another origin than the one it was given for. Off
  // for API requests: a redirected call would carry its body somewhere the caller never chose.
  bool follow_redirects = false;
  // Sent as User-Agent when set; none otherwise.
  std::optional<std::string> user_agent;
};

struct Response {
  long status = 0;
  // For an answer that is not a success, at most kMaxBodyInMemory bytes of its body: the rest
  // is never read, and the status still comes back.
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
  // Fails whatever is still in flight, then ends the network thread.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and waits for the whole answer. Fails only on transport problems (no
  // connection, TLS failure, a limit reached, broken answer), with libcurl's text; any status
  // is a Response. Safe to call from several threads at once.
  Expected<Response> perform(const Request& request);

  // Queues the request and returns at once; the answer arrives through the future, on the same
  // terms as perform's. Several submitted requests run at the same time, so a caller can have a
  // handful out at once and wait for each answer as it needs it.
  std::future<Expected<Response>> submit(const Request& request);

  // Fails every transfer in flight and every later one at once (the program is ending, and
  // nobody should wait for a stalled service to let go).
  void close();

  Stats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline constexpr int kMaxRedirects = 5;

// Whether a redirect from `from` to `to` (both absolute URLs) may be followed: only to http or
// https, and never down from https to plain http.
bool redirect_allowed(std::string_view from, std::string_view to);

// Scheme, host and port of an absolute http(s) URL, lower-cased and with the default port
// written out ("https://a.example:443"); nullopt for anything else.
std::optional<std::string> origin_of(std::string_view url);

// The text of a request that failed because its answer was larger than `max_body`.
std::string too_large_text(uint64_t max_body);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(long status);
// "404 Not Found": the three-digit code, a blank and the reason phrase.
std::string status_text(long status);

// Percent-encodes everything but RFC 3986 unreserved characters, so a value placed in a URL
// path stays one segment ("/" and "?" cannot change which endpoint a request reaches).
std::string encode_segment(std::string_view value);

}  // namespace vorn::http
