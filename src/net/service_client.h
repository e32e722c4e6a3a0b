#pragma once

// The authenticated service client: requests to the service origin with the token an operation
// read at its start, under the service's limits, and the reading of their answers.

#include <future>
#include <optional>
#include <string>

#include "base/expected.h"
#include "base/json.h"
#include "net/http.h"

namespace vorn::net {

inline bool is_success(long status) { return status >= 200 && status <= 299; }

class ServiceClient {
 public:
  ServiceClient(http::Client& http, std::string origin, http::Limits limits)
      : http_(http), origin_(std::move(origin)), limits_(limits) {}

  const std::string& origin() const { return origin_; }
  http::Client& http() { return http_; }
  const http::Limits& limits() const { return limits_; }

  // One request; an empty token sends none.
  Expected<http::Response> send(const std::string& token, const std::string& method,
                                const std::string& path, std::optional<Json> body = std::nullopt);
  // The failing-status read of the sync engine, as its error text names it.
  Expected<Json> api_get(const std::string& token, const std::string& path);
  // The same GET sent without waiting: several can be out at once. `read_get` turns its answer
  // into what api_get would have returned.
  std::future<Expected<http::Response>> submit_get(const std::string& token,
                                                   const std::string& path);

 private:
  http::Client& http_;
  std::string origin_;
  http::Limits limits_;
};

Expected<Json> read_get(const std::string& path, Expected<http::Response> answer);
Expected<Json> parse_json(const std::string& text);
// The service's own `error` text of a failing answer, else the operation's fixed text.
std::string error_text(const std::string& body, const char* fallback);

}  // namespace vorn::net
