#include "sync.h"

#include <charconv>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include "http.h"
#include "lib.h"
#include "media_cache.h"

namespace vorn::sync {

namespace {

constexpr size_t kPreviewChars = 60;

bool is_success(long status) { return status >= 200 && status <= 299; }

std::optional<std::string> read_token(Host& host) { return db::kv_get(*host.db().lock(), "token"); }

std::string service_url(Host& host, const std::string& path) {
  return host.options().service_origin + path;
}

// One authenticated request with the token this operation read at its start.
Expected<http::Response> send(Host& host, const std::string& token, const std::string& method,
                              const std::string& path, std::optional<Json> body = std::nullopt) {
  return host.http().perform({method, service_url(host, path), token, std::move(body)});
}

Expected<Json> parse_json(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

// The failing-status read of the sync engine, as its error text names it.
Expected<Json> api_get(Host& host, const std::string& token, const std::string& path) {
  auto answer = send(host, token, "GET", path);
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) {
    return fail("GET " + path + " -> " + http::status_text(answer->status));
  }
  return parse_json(answer->body);
}

// The service's own `error` text of a failing answer, else the operation's fixed text.
std::string error_text(const std::string& body, const char* fallback) {
  Json parsed = Json::parse(body, nullptr, false);
  if (auto text = string_field(parsed, "error")) return *text;
  return fallback;
}

Json nullable(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json nullable(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// A list member of an answer; anything but an array counts as an empty list.
const Json& list_field(const Json& answer, std::string_view key) {
  static const Json kEmpty = Json::array();
  if (!answer.is_object()) return kEmpty;
  auto it = answer.find(key);
  return it != answer.end() && it->is_array() ? *it : kEmpty;
}

// "cursor:" + id holds the highest id cleared locally; absent or unparsable counts as 0.
int64_t parse_cursor(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  if (digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// --- outbox rows being resent: overlapping syncs must not deliver one message twice --------

std::mutex g_resending_mu;
std::set<int64_t> g_resending;

bool claim_row(int64_t id) {
  std::lock_guard lock(g_resending_mu);
  return g_resending.insert(id).second;
}

void release_row(int64_t id) {
  std::lock_guard lock(g_resending_mu);
  g_resending.erase(id);
}

// --- sync steps ---------------------------------------------------------------------------

void sync_friends(Host& host, const std::string& token) {
  auto answer = api_get(host, token, "/api/friends");
  if (!answer) return;
  std::vector<db::FriendRecord> friends;
  for (const Json& f : list_field(*answer, "friends")) friends.push_back(friend_from(f));
  db::replace_friends(*host.db().lock(), friends);
}

void sync_friend_requests(Host& host, const std::string& token) {
  auto answer = api_get(host, token, "/api/friends/requests");
  if (!answer) return;
  std::vector<db::FriendRequestRecord> requests;
  for (const Json& r : list_field(*answer, "requests")) requests.push_back(friend_request_from(r));
  db::replace_friend_requests(*host.db().lock(), requests);
}

void sync_members(Host& host, const std::string& token, const std::string& conv_id) {
  auto answer = api_get(host, token, conversation_path(conv_id) + "/members");
  if (!answer) return;
  std::vector<db::MemberRecord> members;
  for (const Json& m : list_field(*answer, "members")) members.push_back(member_from(m));
  db::replace_conv_members(*host.db().lock(), conv_id, members);
}

int64_t since_for(Host& host, const std::string& conv_id) {
  auto conn = host.db().lock();
  const int64_t stored = db::max_message_id(*conn, conv_id).value_or(0);
  return std::max(stored, parse_cursor(db::kv_get(*conn, "cursor:" + conv_id)));
}

// Every stored media file is checked once per run; a file that went missing comes back.
void recheck_cached_media(Host& host) {
  auto urls = db::cached_media_urls(*host.db().lock());
  if (!urls) return;
  for (const auto& url : *urls) media::prefetch(host, url);
}

struct RunState {
  std::string token;
  std::string me;
  bool media_rechecked = false;
};

bool has_members(Host& host, const std::string& conv_id) {
  auto members = db::local_conv_members(*host.db().lock(), conv_id);
  return members && !members->empty();
}

void sync_conversation(Host& host, RunState& run, const Json& conv) {
  auto id = string_field(conv, "id");
  if (!id) return;
  const int64_t since = since_for(host, *id);
  std::string path = conversation_path(*id) + "/messages";
  if (since >= 1) path += "?after_id=" + std::to_string(since);

  // A one-to-one chat's members are fetched once: the chat view finds the peer among them (to
  // block, or to open the profile), and the pair never changes.
  if (string_field(conv, "type") == "group" || !has_members(host, *id)) {
    sync_members(host, run.token, *id);
  }

  auto answer = api_get(host, run.token, path);
  if (!answer) return;
  const Json& messages = list_field(*answer, "messages");

  // The first fetch of a conversation is history, not news.
  bool deserves_notice = false;
  if (since > 0) {
    for (const Json& m : messages) {
      if (string_field(m, "sender_id").value_or("") != run.me) deserves_notice = true;
    }
  }
  for (const Json& m : messages) {
    auto url = string_field(m, "media_url");
    if (url && !url->empty()) media::prefetch(host, *url);
  }
  if (!run.media_rechecked) {
    run.media_rechecked = true;
    recheck_cached_media(host);
  }
  {
    auto conn = host.db().lock();
    for (const Json& m : messages) (void)db::store_message(*conn, message_from(m, *id));
  }
  if (deserves_notice) {
    const std::string title = "vorn · " + string_field(conv, "name").value_or("新消息");
    std::string body;
    if (!messages.empty()) body = string_field(messages.back(), "content").value_or("");
    host.platform().notify(title, first_chars(body, kPreviewChars));
  }
}

// --- message helpers ----------------------------------------------------------------------

Json message_record(const db::MessageRecord& m) {
  return Json{{"id", m.id},
              {"conversation_id", m.conversation_id},
              {"sender_id", m.sender_id},
              {"type", m.type},
              {"content", m.content},
              {"created_at", m.created_at},
              {"mediaUrl", nullable(m.media_url)},
              {"replyTo", nullable(m.reply_to)},
              {"recalledAt", nullptr},
              {"editedAt", nullptr},
              {"burnAfterReading", m.burn_after_reading},
              {"burnedAt", nullptr}};
}

// The conversation row after a send: the preview changes, the rest of a known row stays (a
// group must not turn into an unnamed, unpinned one-to-one chat until the next sync).
db::ConversationRecord after_send(db::Connection& conn, const db::MessageRecord& m) {
  db::ConversationRecord c;
  c.id = m.conversation_id;
  c.last_message_text = m.content;
  c.last_message_at = m.created_at;
  auto st = conn.prepare(
      "SELECT type, name, muted, pinned, member_count, avatar_url FROM conversations WHERE id = "
      "$1");
  if (!st) return c;
  st->bind(1, c.id);
  auto has = st->step();
  if (!has || !*has) return c;
  sqlite3_stmt* s = st->raw();
  if (sqlite3_column_type(s, 0) == SQLITE_TEXT) {
    c.type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  if (sqlite3_column_type(s, 1) == SQLITE_TEXT) {
    c.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
  }
  c.muted = sqlite3_column_int64(s, 2) != 0;
  c.pinned = sqlite3_column_int64(s, 3) != 0;
  c.member_count = sqlite3_column_int64(s, 4);
  if (sqlite3_column_type(s, 5) == SQLITE_TEXT) {
    c.avatar_url = reinterpret_cast<const char*>(sqlite3_column_text(s, 5));
  }
  return c;
}

// The service's recall time on the stored copy, so the sender sees the recall at once: the
// incremental fetch never asks for a message it already holds.
void mark_recalled(Host& host, int64_t msg_id, const std::string& answer_body) {
  Json answer = Json::parse(answer_body, nullptr, false);
  const std::string when = string_field(answer, "recalled_at").value_or(now_rfc3339());
  auto conn = host.db().lock();
  auto st =
      conn->prepare("UPDATE messages SET recalled_at = $1 WHERE id = $2 AND recalled_at IS NULL");
  if (st) (void)st->bind(1, when).bind(2, msg_id).run();
}

}  // namespace

void apply_pushed_change(Host& host, const Json& frame) {
  const std::string type = string_field(frame, "type").value_or("");
  if (type != "message_recalled" && type != "message_burned" && type != "message_edited") return;
  const Json empty = Json::object();
  const Json& data = frame.contains("data") ? frame["data"] : empty;
  db::MessageRecord mark;
  if (type == "message_edited") {
    const Json& m = data.is_object() && data.contains("message") ? data["message"] : empty;
    auto id = int_field(m, "id");
    auto content = string_field(m, "content");
    if (!id || !content) return;
    mark.id = *id;
    mark.content = *content;
    mark.edited_at = string_field(m, "edited_at").value_or(now_rfc3339());
  } else {
    auto id = int_field(data, "message_id");
    if (!id) return;
    mark.id = *id;
    (type == "message_recalled" ? mark.recalled_at : mark.burned_at) = now_rfc3339();
  }
  (void)db::apply_marks(*host.db().lock(), mark);
}

// --- service objects -----------------------------------------------------------------------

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

// --- sync engine ---------------------------------------------------------------------------

Expected<Json> sync_all(Host& host) {
  if (auto token = read_token(host)) flush_outbox(host, *token);
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);

  RunState run{*token, {}};
  auto answer = api_get(host, run.token, "/api/conversations");
  if (!answer) return fail(answer.error());
  const Json& conversations = list_field(*answer, "conversations");
  {
    auto conn = host.db().lock();
    for (const Json& c : conversations) (void)db::upsert_conversation(*conn, conversation_from(c));
  }
  sync_friends(host, run.token);
  sync_friend_requests(host, run.token);
  run.me = db::current_user_id(*host.db().lock());
  for (const Json& c : conversations) sync_conversation(host, run, c);

  host.platform().emit("db-updated", nullptr);
  return Json(nullptr);
}

// --- messages and outbox -------------------------------------------------------------------

Expected<Json> send_message(Host& host, const Outgoing& message) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  Json body{{"content", message.content},
            {"type", nullable(message.kind)},
            {"media_url", nullable(message.media_url)},
            {"reply_to_message_id", nullable(message.reply_to)},
            {"burn_after_reading", message.burn}};
  auto answer =
      send(host, *token, "POST", conversation_path(message.conv_id) + "/messages", std::move(body));
  if (!answer || answer->status >= 500) return queue_outbox(host, message);
  if (!is_success(answer->status)) return fail("发送失败: " + http::status_text(answer->status));

  auto parsed = parse_json(answer->body);
  if (!parsed) return fail(parsed.error());
  db::MessageRecord stored = message_from(*parsed, message.conv_id);
  {
    auto conn = host.db().lock();
    (void)db::store_message(*conn, stored);
    (void)db::upsert_conversation(*conn, after_send(*conn, stored));
  }
  host.platform().emit("db-updated", nullptr);
  return message_record(stored);
}

Expected<Json> queue_outbox(Host& host, const Outgoing& message) {
  db::OutboxRow row;
  row.conv_id = message.conv_id;
  row.content = message.content;
  row.kind = message.kind.value_or("text");
  row.media_url = message.media_url;
  row.reply_to = message.reply_to;
  row.created_at = now_rfc3339();
  std::string me;
  {
    auto conn = host.db().lock();
    me = db::current_user_id(*conn);
    auto id = db::outbox_add(*conn, row);
    // A message that cannot even be queued must not look accepted.
    if (!id) return fail(id.error());
    row.id = *id;
  }
  host.platform().emit("db-updated", nullptr);
  row.created_at = now_rfc3339();
  return db::pending_message_json(row, me);
}

void flush_outbox(Host& host, const std::string& token) {
  auto rows = db::outbox_list_all(*host.db().lock());
  if (!rows) return;
  for (const db::OutboxRow& row : *rows) {
    if (row.attempts >= kMaxAttempts || !claim_row(row.id)) continue;
    // A queued message goes out without its burn flag.
    Json body{{"content", row.content},
              {"type", row.kind},
              {"media_url", nullable(row.media_url)},
              {"reply_to_message_id", nullable(row.reply_to)}};
    auto answer =
        send(host, token, "POST", conversation_path(row.conv_id) + "/messages", std::move(body));
    {
      auto conn = host.db().lock();
      if (answer && is_success(answer->status)) {
        (void)db::outbox_delete(*conn, row.id);
      } else {
        (void)db::outbox_bump_attempts(*conn, row.id);
      }
    }
    release_row(row.id);
  }
}

Expected<Json> edit_message(Host& host, const std::string& conv_id, int64_t msg_id,
                            const std::string& content) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  auto answer = send(host, *token, "PATCH",
                     conversation_path(conv_id) + "/messages/" + std::to_string(msg_id),
                     Json{{"content", content}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "编辑失败"));
  (void)db::local_edit(*host.db().lock(), content, msg_id);
  host.platform().emit("db-updated", nullptr);
  return Json(nullptr);
}

Expected<Json> recall_message(Host& host, const std::string& conv_id, int64_t msg_id) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  auto answer =
      send(host, *token, "POST",
           conversation_path(conv_id) + "/messages/" + std::to_string(msg_id) + "/recall");
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "撤回失败"));
  mark_recalled(host, msg_id, answer->body);
  (void)sync_all(host);
  return Json(nullptr);
}

Expected<Json> burn_message(Host& host, const std::string& conv_id, int64_t msg_id) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  auto answer = send(host, *token, "POST",
                     conversation_path(conv_id) + "/messages/" + std::to_string(msg_id) + "/burn");
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail("burn failed");
  (void)db::local_burn(*host.db().lock(), msg_id);
  host.platform().emit("db-updated", nullptr);
  return Json(nullptr);
}

Expected<Json> send_typing(Host& host, const std::string& conv_id) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  // A typing notice is best effort: whatever happens, the caller carries on.
  (void)send(host, *token, "POST", conversation_path(conv_id) + "/typing");
  return Json(nullptr);
}

// --- friends, flags, sign-out --------------------------------------------------------------

Expected<Json> send_friend_request(Host& host, const std::string& to_uid,
                                   const std::string& message) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  auto answer = send(host, *token, "POST", "/api/friends/requests",
                     Json{{"to_user_id", to_uid}, {"message", message}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "发送失败"));
  return Json(nullptr);
}

Expected<Json> respond_friend_request(Host& host, int64_t req_id, bool accept) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  const std::string path =
      "/api/friends/requests/" + std::to_string(req_id) + (accept ? "/accept" : "/reject");
  auto answer = send(host, *token, "POST", path);
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "操作失败"));
  (void)sync_all(host);
  return Json(nullptr);
}

Expected<Json> set_conv_flag(Host& host, const std::string& conv_id, const std::string& flag,
                             bool value) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  const bool pin = flag == "pin";
  auto answer = send(host, *token, "POST", conversation_path(conv_id) + (pin ? "/pin" : "/mute"),
                     Json{{"value", value}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail("设置失败");
  (void)db::set_conversation_flag(*host.db().lock(),
                                  pin ? db::ConversationFlag::Pinned : db::ConversationFlag::Muted,
                                  value, conv_id);
  host.platform().emit("db-updated", nullptr);
  return Json(nullptr);
}

Expected<Json> logout(Host& host) {
  auto conn = host.db().lock();
  for (const char* key : {"token", "user"}) {
    if (auto st = db::kv_set(*conn, key, ""); !st) return fail(st.error());
  }
  return Json(nullptr);
}

}  // namespace vorn::sync
