// Message operations with the outbox, friend requests, conversation flags and sign-out.

#include <mutex>
#include <set>

#include "lib.h"
#include "sync_client.h"

namespace vorn::sync {

namespace {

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
  st->bind_all(c.id);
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
  db::MessageRecord mark;
  mark.id = msg_id;
  mark.recalled_at = string_field(answer, "recalled_at").value_or(now_rfc3339());
  (void)db::apply_marks(*host.db().lock(), mark);
}

}  // namespace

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
