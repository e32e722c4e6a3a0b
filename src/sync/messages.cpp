// Message operations with the outbox: kept before anything waits, sent once, resent in order.

#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "base/text.h"
#include "net/service_client.h"
#include "sync/operations.h"
#include "sync/readers.h"

namespace vorn::sync {

using net::error_text;
using net::is_success;
using net::parse_json;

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

Expected<Kept> keep_for_sending(Engine& engine, const Outgoing& message) {
  Kept kept;
  kept.store = engine.db().current();
  auto token = db::session_token(*kept.store);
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
  engine.platform().emit("db-updated", nullptr);
  return kept;
}

Expected<Json> deliver(Engine& engine, const Kept& kept) {
  const Outgoing& message = kept.message;
  auto answer =
      engine.service().send(kept.token, "POST", conversation_path(message.conv_id) + "/messages",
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
    engine.platform().emit("db-updated", nullptr);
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
      return db::message_json(stored);
    }
    (void)db::store_message(*conn, stored);
    (void)db::upsert_conversation(*conn, db::conversation_after_send(*conn, stored));
    (void)db::outbox_delete(*conn, kept.row.id);
  }
  engine.platform().emit("db-updated", nullptr);
  return db::message_json(stored);
}

Expected<Json> send_message(Engine& engine, const Outgoing& message) {
  auto kept = keep_for_sending(engine, message);
  if (!kept) return fail(kept.error());
  return deliver(engine, *kept);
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
bool resend_due(Engine& engine, const db::Store& store) {
  Memory& mem = engine.memory();
  std::lock_guard lock(mem.mu);
  if (mem.resend_store != store.generation()) {
    mem.resend_store = store.generation();
    mem.resend_failures = 0;
    mem.resend_after.reset();
  }
  return !mem.resend_after || Memory::Clock::now() >= *mem.resend_after;
}

// Records how a resend of `store`'s outbox went that was not refused.
void note_resend(Engine& engine, const db::Store& store, bool accepted) {
  Memory& mem = engine.memory();
  std::lock_guard lock(mem.mu);
  if (mem.resend_store != store.generation()) return;
  if (accepted) {
    mem.resend_failures = 0;
    mem.resend_after.reset();
    return;
  }
  const auto first = engine.settings().outbox_retry_first;
  const auto most = engine.settings().outbox_retry_most;
  auto delay = first;
  for (int i = 0; i < mem.resend_failures && delay < most; ++i) delay *= 2;
  ++mem.resend_failures;
  mem.resend_after = Memory::Clock::now() + std::min(delay, most);
}

}  // namespace

void flush_outbox(Engine& engine, const db::StoreRef& store, const std::string& token) {
  if (!resend_due(engine, *store)) return;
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
    if (db::session_token(*store) != token) return;
    auto answer =
        engine.service().send(token, "POST", conversation_path(row->conv_id) + "/messages",
                              message_body(*row, row->kind));
    const Verdict verdict = verdict_of(answer);
    if (verdict == Verdict::Later) {
      // The rest would meet the same outage, and must not overtake this row either.
      note_resend(engine, *store, false);
      return;
    }
    auto conn = store->lock();
    if (!conn) {
      log_dropped("outbox resend answer");
      return;
    }
    if (verdict == Verdict::Accepted) {
      note_resend(engine, *store, true);
      (void)db::outbox_delete(*conn, row->id);
    } else {
      (void)db::outbox_bump_attempts(*conn, row->id);
    }
  }
}

Expected<Json> edit_message(Engine& engine, const std::string& conv_id, int64_t msg_id,
                            const std::string& content) {
  const db::StoreRef store = engine.db().current();
  auto token = db::session_token(*store);
  if (!token) return fail(kNotSignedIn);
  auto answer = engine.service().send(
      *token, "PATCH", conversation_path(conv_id) + "/messages/" + std::to_string(msg_id),
      Json{{"content", content}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "编辑失败"));
  write_then_tell(engine, *store, "edit",
                  [&](db::Connection& conn) { (void)db::local_edit(conn, content, msg_id); });
  return Json(nullptr);
}

Expected<Json> recall_message(Engine& engine, const std::string& conv_id, int64_t msg_id) {
  const db::StoreRef store = engine.db().current();
  auto token = db::session_token(*store);
  if (!token) return fail(kNotSignedIn);
  auto answer = engine.service().send(
      *token, "POST",
      conversation_path(conv_id) + "/messages/" + std::to_string(msg_id) + "/recall");
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "撤回失败"));
  mark_recalled(*store, msg_id, answer->body);
  (void)sync_all(engine);
  return Json(nullptr);
}

Expected<Json> burn_message(Engine& engine, const std::string& conv_id, int64_t msg_id) {
  const db::StoreRef store = engine.db().current();
  auto token = db::session_token(*store);
  if (!token) return fail(kNotSignedIn);
  auto answer = engine.service().send(
      *token, "POST", conversation_path(conv_id) + "/messages/" + std::to_string(msg_id) + "/burn");
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail("burn failed");
  write_then_tell(engine, *store, "burn",
                  [&](db::Connection& conn) { (void)db::local_burn(conn, msg_id); });
  return Json(nullptr);
}

Expected<Json> send_typing(Engine& engine, const std::string& conv_id) {
  auto token = db::session_token(*engine.db().current());
  if (!token) return fail(kNotSignedIn);
  // A typing notice is best effort: whatever happens, the caller carries on.
  (void)engine.service().send(*token, "POST", conversation_path(conv_id) + "/typing");
  return Json(nullptr);
}

}  // namespace vorn::sync
