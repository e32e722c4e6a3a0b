#include "net/service_client.h"

#include "net/fields.h"

namespace vorn::net {

Expected<http::Response> ServiceClient::send(const std::string& token, const std::string& method,
                                             const std::string& path, std::optional<Json> body) {
  return http_.perform({method, origin_ + path, token, std::move(body), limits_, {}, false, {}});
}

Expected<Json> ServiceClient::api_get(const std::string& token, const std::string& path) {
  return read_get(path, send(token, "GET", path));
}

std::future<Expected<http::Response>> ServiceClient::submit_get(const std::string& token,
                                                                const std::string& path) {
  return http_.submit({"GET", origin_ + path, token, std::nullopt, limits_, {}, false, {}});
}

Expected<Json> parse_json(const std::string& text) { return read_json_or_error(text); }

Expected<Json> read_get(const std::string& path, Expected<http::Response> answer) {
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) {
    return fail("GET " + path + " -> " + http::status_text(answer->status));
  }
  return parse_json(answer->body);
}

std::string error_text(const std::string& body, const char* fallback) {
  Json parsed = read_json(body);
  if (auto text = string_field(parsed, "error")) return *text;
  return fallback;
}

}  // namespace vorn::net
