// The service client: requests with the signed-in user's token, and the readers that turn the
// service's objects into store records.

#include "sync_client.h"

#include <limits>

#include "lib.h"

namespace vorn::sync {

namespace {

std::string service_url(Host& host, const std::string& path) {
  return host.options().service_origin + path;
}

}  // namespace

std::optional<std::string> read_token(db::Store& store) {
  auto conn = store.lock();
  if (!conn) return std::nullopt;
  auto token = db::kv_get(*conn, "token");
  if (!token || token->empty()) return std::nullopt;
  return token;
}

void log_dropped(std::string_view what) {
  log_line("session ended meanwhile, late " + std::string(what) + " dropped");
}

Expected<http::Response> send(Host& host, const std::string& token, const std::string& method,
                              const std::string& path, std::optional<Json> body) {
  return host.http().perform(
      {method, service_url(host, path), token, std::move(body), host.options().service_limits, {}});
}

Expected<Json> parse_json(const std::string& text) { return read_json_or_error(text); }

Expected<Json> api_get(Host& host, const std::string& token, const std::string& path) {
  return read_get(path, send(host, token, "GET", path));
}

std::future<Expected<http::Response>> submit_get(Host& host, const std::string& token,
                                                 const std::string& path) {
  return host.http().submit(
      {"GET", service_url(host, path), token, std::nullopt, host.options().service_limits, {}});
}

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

const Json& list_field(const Json& answer, std::string_view key) {
  static const Json kEmpty = Json::array();
  if (!answer.is_object()) return kEmpty;
  auto it = answer.find(key);
  return it != answer.end() && it->is_array() ? *it : kEmpty;
}

// --- service objects: a member of another JSON type than expected counts as missing --------

std::optional<std::string> string_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int64_t> int_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

std::optional<bool> bool_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

db::ConversationRecord conversation_from(const Json& c) {
  db::ConversationRecord r;
  r.id = string_field(c, "id").value_or("");
  r.type = string_field(c, "type").value_or("single");
  r.name = string_field(c, "name");
  r.unread = int_field(c, "unread").value_or(0);
  if (c.is_object()) {
    if (auto it = c.find("last_message"); it != c.end()) {
      r.last_message_text = string_field(*it, "content");
    }
  }
  r.last_message_at = string_field(c, "last_message_at");
  r.muted = bool_field(c, "muted").value_or(false);
  r.pinned = bool_field(c, "pinned").value_or(false);
  r.member_count = int_field(c, "member_count").value_or(0);
  r.avatar_url = string_field(c, "avatar_url");
  return r;
}

db::FriendRecord friend_from(const Json& f) {
  return {string_field(f, "id").value_or(""), string_field(f, "username").value_or(""),
          string_field(f, "nickname"),        string_field(f, "avatar_url"),
          string_field(f, "signature"),       string_field(f, "remark")};
}

db::FriendRequestRecord friend_request_from(const Json& r) {
  static const Json kNoSender = Json::object();
  const Json* from = &kNoSender;
  if (r.is_object()) {
    if (auto it = r.find("from"); it != r.end()) from = &*it;
  }
  return {int_field(r, "id").value_or(0),
          string_field(*from, "id").value_or(""),
          string_field(*from, "username").value_or(""),
          string_field(*from, "nickname"),
          string_field(r, "message"),
          string_field(r, "created_at").value_or("")};
}

db::MemberRecord member_from(const Json& m) {
  return {string_field(m, "id").value_or(""), string_field(m, "username").value_or(""),
          string_field(m, "nickname"), string_field(m, "avatar_url")};
}

db::MessageRecord message_from(const Json& m, const std::string& conv_id) {
  db::MessageRecord r;
  r.id = int_field(m, "id").value_or(0);
  r.conversation_id = conv_id;
  r.sender_id = string_field(m, "sender_id").value_or("");
  r.type = string_field(m, "type").value_or("text");
  r.content = string_field(m, "content").value_or("");
  r.created_at = string_field(m, "created_at").value_or("");
  r.media_url = string_field(m, "media_url");
  r.reply_to = int_field(m, "reply_to_message_id");
  r.recalled_at = string_field(m, "recalled_at");
  r.edited_at = string_field(m, "edited_at");
  r.burn_after_reading = bool_field(m, "burn_after_reading").value_or(false);
  r.burned_at = string_field(m, "burned_at");
  return r;
}

std::string conversation_path(std::string_view conv_id) {
  return "/api/conversations/" + http::encode_segment(conv_id);
}

}  // namespace vorn::sync
