#pragma once

// What the sync files share: the service client's requests, made with the token an operation
// read at its start, and the reading of its answers.

#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "http.h"
#include "sync.h"

namespace vorn::sync {

inline bool is_success(long status) { return status >= 200 && status <= 299; }

// The session's sign-in token: nothing when signed out (logout leaves it empty) or once the
// session has ended.
std::optional<std::string> read_token(db::Store& store);

// Logs an answer that arrived after its session ended; nothing of it is written.
void log_dropped(std::string_view what);

// One authenticated request with the token this operation read at its start.
Expected<http::Response> send(Host& host, const std::string& token, const std::string& method,
                              const std::string& path, std::optional<Json> body = std::nullopt);

Expected<Json> parse_json(const std::string& text);

// The failing-status read of the sync engine, as its error text names it.
Expected<Json> api_get(Host& host, const std::string& token, const std::string& path);

// The same GET sent without waiting: several can be out at once. `read_get` turns its answer
// into what api_get would have returned.
std::future<Expected<http::Response>> submit_get(Host& host, const std::string& token,
                                                 const std::string& path);
Expected<Json> read_get(const std::string& path, Expected<http::Response> answer);

// The service's own `error` text of a failing answer, else the operation's fixed text.
std::string error_text(const std::string& body, const char* fallback);

// A list member of an answer; anything but an array counts as an empty list.
const Json& list_field(const Json& answer, std::string_view key);

inline Json nullable(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json nullable(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace vorn::sync
