// The sync engine: conversations, friends, friend requests, members and messages fetched from
// the service into the store, and the changes the service pushes.

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <vector>

#include "lib.h"
#include "media_cache.h"
#include "sync_client.h"

namespace vorn::sync {

namespace {

constexpr size_t kPreviewChars = 60;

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

// Fetches a list from the service and puts it in place of the stored one; a failed fetch keeps
// what is stored.
template <class Read, class Replace>
void refresh_list(Host& host, const std::string& token, const std::string& path,
                  std::string_view key, Read read, Replace replace) {
  auto answer = api_get(host, token, path);
  if (!answer) return;
  std::vector<std::invoke_result_t<Read&, const Json&>> records;
  for (const Json& item : list_field(*answer, key)) records.push_back(read(item));
  replace(*host.db().lock(), records);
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
    refresh_list(host, run.token, conversation_path(*id) + "/members", "members", member_from,
                 [&](db::Connection& conn, const std::vector<db::MemberRecord>& members) {
                   db::replace_conv_members(conn, *id, members);
                 });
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

}  // namespace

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
  refresh_list(host, run.token, "/api/friends", "friends", friend_from, db::replace_friends);
  refresh_list(host, run.token, "/api/friends/requests", "requests", friend_request_from,
               db::replace_friend_requests);
  run.me = db::current_user_id(*host.db().lock());
  for (const Json& c : conversations) sync_conversation(host, run, c);

  host.platform().emit("db-updated", nullptr);
  return Json(nullptr);
}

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

}  // namespace vorn::sync
