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
void mark_recalled(db::Store& store, int64_t msg_id, const std::string& answer_body) {
  Json answer = read_json(answer_body);
  db::MessageRecord mark;
  mark.id = msg_id;
  mark.recalled_at = string_field(answer, "recalled_at").value_or(now_rfc3339());
  if (auto conn = store.lock()) {
    (void)db::apply_marks(*conn, mark);
  } else {
    log_dropped("recall");
  }
}

Json message_body(const db::OutboxRow& row, const Json& kind) {
  return Json{{"content", row.content},
              {"type", kind},
              {"media_url", nullable(row.media_url)},
              {"reply_to_message_id", nullable(row.reply_to)},
              {"burn_after_reading", row.burn},
              {kClientIdField, *row.client_id}};
}

}  // namespace

Verdict verdict_of(const Expected<http::Response>& answer) {
  if (!answer) return Verdict::Later;
  const long status = answer->status;
  if (is_success(status)) return Verdict::Accepted;
  if (status >= 500 || status == 401 || status == 408 || status == 429) return Verdict::Later;
  return Verdict::Refused;
}

// --- messages and outbox -------------------------------------------------------------------

Expected<Kept> keep_for_sending(Host& host, const Outgoing& message) {
  Kept kept;
  kept.store = host.db().current();
  auto token = read_token(*kept.store);
  if (!token) return fail(kNotSignedIn);
  kept.token = std::move(*token);
  kept.message = message;
  db::OutboxRow& row = kept.row;
  row.conv_id = message.conv_id;
  row.content = message.content;
  row.kind = message.kind.value_or("text");
  row.media_url = message.media_url;
  row.reply_to = message.reply_to;
  row.burn = message.burn;
  row.created_at = now_rfc3339();
  row.client_id = new_client_id();
  // Taken before the row exists, so no overlapping sync resends it while this send is out.
  kept.claim = std::make_shared<Claim>(*row.client_id);
  {
    auto conn = kept.store->lock();
    if (!conn) return fail(kNotSignedIn);
    kept.me = db::current_user_id(*conn);
    auto id = db::outbox_add(*conn, row);
    if (!id) return fail(id.error());
    row.id = *id;
  }
  host.platform().emit("db-updated", nullptr);
  return kept;
}

Expected<Json> deliver(Host& host, const Kept& kept) {
  const Outgoing& message = kept.message;
  auto answer = send(host, kept.token, "POST", conversation_path(message.conv_id) + "/messages",
                     message_body(kept.row, nullable(message.kind)));
  const Verdict verdict = verdict_of(answer);
  if (verdict == Verdict::Later) {
    db::OutboxRow pending = kept.row;
    pending.created_at = now_rfc3339();
    return db::pending_message_json(pending, kept.me);
  }
  auto parsed = verdict == Verdict::Accepted ? parse_json(answer->body) : Expected<Json>(Json());
  if (verdict == Verdict::Refused || !parsed) {
    if (auto conn = kept.store->lock()) {
      (void)db::outbox_delete(*conn, kept.row.id);
    } else {
      log_dropped("send answer");
    }
    host.platform().emit("db-updated", nullptr);
    if (!parsed) return fail(parsed.error());
    return fail("发送失败: " + http::status_text(answer->status));
  }
  db::MessageRecord stored = message_from(*parsed, message.conv_id);
  // Just sent, so not yet recalled, edited or burned, whatever the answer carries (a repeat
  // answered from the service's copy can); the next sync brings any such change itself.
  stored.recalled_at.reset();
  stored.edited_at.reset();
  stored.burned_at.reset();
  {
    auto conn = kept.store->lock();
    // Another user's store by now: the row stays in its own session's outbox, and its resend
    // there is answered with this same message.
    if (!conn) {
      log_dropped("send answer");
      return message_record(stored);
    }
    (void)db::store_message(*conn, stored);
    (void)db::upsert_conversation(*conn, after_send(*conn, stored));
    (void)db::outbox_delete(*conn, kept.row.id);
  }
  host.platform().emit("db-updated", nullptr);
  return message_record(stored);
}

Expected<Json> send_message(Host& host, const Outgoing& message) {
  auto kept = keep_for_sending(host, message);
  if (!kept) return fail(kept.error());
  return deliver(host, *kept);
}

namespace {

// The row's client message id, given one now when it was queued without (by an older
// version); nothing when the row has left the outbox.
std::optional<std::string> client_id_of(db::Store& store, int64_t row_id) {
  auto conn = store.lock();
  if (!conn) return std::nullopt;
  auto row = db::outbox_get(*conn, row_id);
  if (!row || !*row) return std::nullopt;
  if ((*row)->client_id) return (*row)->client_id;
  if (!db::outbox_set_client_id(*conn, row_id, new_client_id())) return std::nullopt;
  row = db::outbox_get(*conn, row_id);
  if (!row || !*row) return std::nullopt;
  return (*row)->client_id;
}

// Whether the outbox of `store` may be resent now, after the failures in a row before.
bool resend_due(Host& host, const db::Store& store) {
  Memory& mem = host.sync_memory();
  std::lock_guard lock(mem.mu);
  if (mem.resend_store != store.generation()) {
    mem.resend_store = store.generation();
    mem.resend_failures = 0;
    mem.resend_after.reset();
  }
  return !mem.resend_after || Memory::Clock::now() >= *mem.resend_after;
}

// Records how a resend of `store`'s outbox went that was not refused.
void note_resend(Host& host, const db::Store& store, bool accepted) {
  Memory& mem = host.sync_memory();
  std::lock_guard lock(mem.mu);
  if (mem.resend_store != store.generation()) return;
  if (accepted) {
    mem.resend_failures = 0;
    mem.resend_after.reset();
    return;
  }
  const auto first = host.options().outbox_retry_first;
  const auto most = host.options().outbox_retry_most;
  auto delay = first;
  for (int i = 0; i < mem.resend_failures && delay < most; ++i) delay *= 2;
  ++mem.resend_failures;
  mem.resend_after = Memory::Clock::now() + std::min(delay, most);
}

}  // namespace

void flush_outbox(Host& host, const db::StoreRef& store, const std::string& token) {
  if (!resend_due(host, *store)) return;
  Expected<std::vector<db::OutboxRow>> rows = fail("");
  if (auto conn = store->lock()) rows = db::outbox_list_all(*conn);
  if (!rows) return;
  for (const db::OutboxRow& listed : *rows) {
    if (listed.attempts >= kMaxAttempts) continue;
    auto client_id = client_id_of(*store, listed.id);
    if (!client_id) continue;
    Claim claim(*client_id);
    if (!claim.held()) continue;
    // Read again now that the row is ours: an overlapping sync may have sent it and taken it
    // out since the list was read.
    std::optional<db::OutboxRow> row;
    if (auto conn = store->lock()) {
      if (auto got = db::outbox_get(*conn, listed.id)) row = std::move(*got);
    }
    if (!row || row->attempts >= kMaxAttempts) continue;
    // Signed out (or ended) since the flush began: the old token sends nothing more.
    if (read_token(*store) != token) return;
    auto answer = send(host, token, "POST", conversation_path(row->conv_id) + "/messages",
                       message_body(*row, row->kind));
    const Verdict verdict = verdict_of(answer);
    if (verdict == Verdict::Later) {
      // The rest would meet the same outage, and must not overtake this row either.
      note_resend(host, *store, false);
      return;
    }
    auto conn = store->lock();
    if (!conn) {
      log_dropped("outbox resend answer");
      return;
    }
    if (verdict == Verdict::Accepted) {
      note_resend(host, *store, true);
      (void)db::outbox_delete(*conn, row->id);
    } else {
      (void)db::outbox_bump_attempts(*conn, row->id);
    }
  }
}

namespace {

// Writes into the session the operation started in and tells the page; the answer of a session
// that has ended meanwhile is dropped.
template <class Write>
void write_then_tell(Host& host, db::Store& store, std::string_view what, Write write) {
  {
    auto conn = store.lock();
    if (!conn) {
      log_dropped(what);
      return;
    }
    write(*conn);
  }
  host.platform().emit("db-updated", nullptr);
}

}  // namespace

Expected<Json> edit_message(Host& host, const std::string& conv_id, int64_t msg_id,
                            const std::string& content) {
  const db::StoreRef store = host.db().current();
  auto token = read_token(*store);
  if (!token) return fail(kNotSignedIn);
  auto answer = send(host, *token, "PATCH",
                     conversation_path(conv_id) + "/messages/" + std::to_string(msg_id),
                     Json{{"content", content}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "编辑失败"));
  write_then_tell(host, *store, "edit",
                  [&](db::Connection& conn) { (void)db::local_edit(conn, content, msg_id); });
  return Json(nullptr);
}

Expected<Json> recall_message(Host& host, const std::string& conv_id, int64_t msg_id) {
  const db::StoreRef store = host.db().current();
  auto token = read_token(*store);
  if (!token) return fail(kNotSignedIn);
  auto answer =
      send(host, *token, "POST",
           conversation_path(conv_id) + "/messages/" + std::to_string(msg_id) + "/recall");
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "撤回失败"));
  mark_recalled(*store, msg_id, answer->body);
  (void)sync_all(host);
  return Json(nullptr);
}

Expected<Json> burn_message(Host& host, const std::string& conv_id, int64_t msg_id) {
  const db::StoreRef store = host.db().current();
  auto token = read_token(*store);
  if (!token) return fail(kNotSignedIn);
  auto answer = send(host, *token, "POST",
                     conversation_path(conv_id) + "/messages/" + std::to_string(msg_id) + "/burn");
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail("burn failed");
  write_then_tell(host, *store, "burn",
                  [&](db::Connection& conn) { (void)db::local_burn(conn, msg_id); });
  return Json(nullptr);
}

Expected<Json> send_typing(Host& host, const std::string& conv_id) {
  auto token = read_token(*host.db().current());
  if (!token) return fail(kNotSignedIn);
  // A typing notice is best effort: whatever happens, the caller carries on.
  (void)send(host, *token, "POST", conversation_path(conv_id) + "/typing");
  return Json(nullptr);
}

// --- friends, flags, sign-out --------------------------------------------------------------

Expected<Json> send_friend_request(Host& host, const std::string& to_uid,
                                   const std::string& message) {
  auto token = read_token(*host.db().current());
  if (!token) return fail(kNotSignedIn);
  auto answer = send(host, *token, "POST", "/api/friends/requests",
                     Json{{"to_user_id", to_uid}, {"message", message}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "发送失败"));
  return Json(nullptr);
}

Expected<Json> respond_friend_request(Host& host, int64_t req_id, bool accept) {
  auto token = read_token(*host.db().current());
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
  const db::StoreRef store = host.db().current();
  auto token = read_token(*store);
  if (!token) return fail(kNotSignedIn);
  const bool pin = flag == "pin";
  auto answer = send(host, *token, "POST", conversation_path(conv_id) + (pin ? "/pin" : "/mute"),
                     Json{{"value", value}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail("设置失败");
  write_then_tell(host, *store, "flag", [&](db::Connection& conn) {
    (void)db::set_conversation_flag(
        conn, pin ? db::ConversationFlag::Pinned : db::ConversationFlag::Muted, value, conv_id);
  });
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
