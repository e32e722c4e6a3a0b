// Message operations with the outbox, friend requests, conversation flags and sign-out.

#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "lib.h"
#include "sync_client.h"

namespace vorn::sync {

namespace {

// --- outbox rows being sent: one sender per row at a time ----------------------------------

// Claims by client message id, which is unique across users' databases too.
std::mutex g_sending_mu;
std::set<std::string> g_sending;

class Claim {
 public:
  explicit Claim(const std::string& client_id) {
    std::lock_guard lock(g_sending_mu);
    if (g_sending.insert(client_id).second) id_ = client_id;
  }
  ~Claim() {
    if (!id_) return;
    std::lock_guard lock(g_sending_mu);
    g_sending.erase(*id_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool held() const { return id_.has_value(); }

 private:
  std::optional<std::string> id_;
};

// 128 random bits in hex: no two messages of a user ever share one.
std::string new_client_id() {
  std::random_device random;
  uint8_t bytes[16];
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    const uint32_t word = random();
    std::memcpy(bytes + i, &word, 4);
  }
  return hex_lower(bytes, sizeof bytes);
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
  Json answer = read_json(answer_body);
  db::MessageRecord mark;
  mark.id = msg_id;
  mark.recalled_at = string_field(answer, "recalled_at").value_or(now_rfc3339());
  (void)db::apply_marks(*host.db().lock(), mark);
}

}  // namespace

// --- messages and outbox -------------------------------------------------------------------

namespace {

// The row that holds a message from before its first send until the service has answered.
struct Kept {
  db::OutboxRow row;
  std::string me;
};

Expected<Kept> keep_in_outbox(Host& host, const Outgoing& message, const std::string& client_id) {
  Kept kept;
  db::OutboxRow& row = kept.row;
  row.conv_id = message.conv_id;
  row.content = message.content;
  row.kind = message.kind.value_or("text");
  row.media_url = message.media_url;
  row.reply_to = message.reply_to;
  row.created_at = now_rfc3339();
  row.client_id = client_id;
  auto conn = host.db().lock();
  kept.me = db::current_user_id(*conn);
  auto id = db::outbox_add(*conn, row);
  if (!id) return fail(id.error());
  row.id = *id;
  // A row resent under another id could be stored twice: without its id it does not stay.
  if (auto st = db::outbox_set_client_id(*conn, row.id, client_id); !st) {
    (void)db::outbox_delete(*conn, row.id);
    return fail(st.error());
  }
  return kept;
}

void drop_from_outbox(Host& host, const Expected<Kept>& kept) {
  if (kept) (void)db::outbox_delete(*host.db().lock(), kept->row.id);
}

}  // namespace

Expected<Json> send_message(Host& host, const Outgoing& message) {
  auto token = read_token(host);
  if (!token) return fail(kNotSignedIn);
  const std::string client_id = new_client_id();
  // Taken before the row exists, so no overlapping sync resends it while this send is out.
  Claim claim(client_id);
  auto kept = keep_in_outbox(host, message, client_id);

  Json body{{"content", message.content},
            {"type", nullable(message.kind)},
            {"media_url", nullable(message.media_url)},
            {"reply_to_message_id", nullable(message.reply_to)},
            {"burn_after_reading", message.burn},
            {kClientIdField, client_id}};
  auto answer =
      send(host, *token, "POST", conversation_path(message.conv_id) + "/messages", std::move(body));
  if (!answer || answer->status >= 500) {
    // A message that could not even be kept must not look accepted.
    if (!kept) return fail(kept.error());
    host.platform().emit("db-updated", nullptr);
    db::OutboxRow pending = kept->row;
    pending.created_at = now_rfc3339();
    return db::pending_message_json(pending, kept->me);
  }
  if (!is_success(answer->status)) {
    drop_from_outbox(host, kept);
    return fail("发送失败: " + http::status_text(answer->status));
  }
  auto parsed = parse_json(answer->body);
  if (!parsed) {
    drop_from_outbox(host, kept);
    return fail(parsed.error());
  }
  db::MessageRecord stored = message_from(*parsed, message.conv_id);
  // Just sent, so not yet recalled, edited or burned, whatever the answer carries (a repeat
  // answered from the service's copy can); the next sync brings any such change itself.
  stored.recalled_at.reset();
  stored.edited_at.reset();
  stored.burned_at.reset();
  {
    auto conn = host.db().lock();
    (void)db::store_message(*conn, stored);
    (void)db::upsert_conversation(*conn, after_send(*conn, stored));
    if (kept) (void)db::outbox_delete(*conn, kept->row.id);
  }
  host.platform().emit("db-updated", nullptr);
  return message_record(stored);
}

namespace {

// The row's client message id, given one now when it was queued without (by an older
// version); nothing when the row has left the outbox.
std::optional<std::string> client_id_of(Host& host, int64_t row_id) {
  auto conn = host.db().lock();
  auto row = db::outbox_get(*conn, row_id);
  if (!row || !*row) return std::nullopt;
  if ((*row)->client_id) return (*row)->client_id;
  if (!db::outbox_set_client_id(*conn, row_id, new_client_id())) return std::nullopt;
  row = db::outbox_get(*conn, row_id);
  if (!row || !*row) return std::nullopt;
  return (*row)->client_id;
}

}  // namespace

void flush_outbox(Host& host, const std::string& token) {
  auto rows = db::outbox_list_all(*host.db().lock());
  if (!rows) return;
  for (const db::OutboxRow& listed : *rows) {
    if (listed.attempts >= kMaxAttempts) continue;
    auto client_id = client_id_of(host, listed.id);
    if (!client_id) continue;
    Claim claim(*client_id);
    if (!claim.held()) continue;
    // Read again now that the row is ours: an overlapping sync may have sent it and taken it
    // out since the list was read.
    std::optional<db::OutboxRow> row;
    if (auto got = db::outbox_get(*host.db().lock(), listed.id)) row = std::move(*got);
    if (!row || row->attempts >= kMaxAttempts) continue;
    // A queued message goes out without its burn flag.
    Json body{{"content", row->content},
              {"type", row->kind},
              {"media_url", nullable(row->media_url)},
              {"reply_to_message_id", nullable(row->reply_to)},
              {kClientIdField, *client_id}};
    auto answer =
        send(host, token, "POST", conversation_path(row->conv_id) + "/messages", std::move(body));
    auto conn = host.db().lock();
    if (answer && is_success(answer->status)) {
      (void)db::outbox_delete(*conn, row->id);
    } else {
      (void)db::outbox_bump_attempts(*conn, row->id);
    }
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
