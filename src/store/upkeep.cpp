// Store work too long for one hold of the lock: the upkeep worker (search index build and
// catch-up), and clearing or removing a conversation, each done a slice at a time with the lock
// let go between slices, so that the window and the sync never wait long for the store.

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "store/store.h"

namespace vorn::db {

namespace {

using Clock = std::chrono::steady_clock;

// What one slice aims to take under the lock; the rows per slice follow the time slices take.
constexpr double kSliceTargetMs = 25;
constexpr int64_t kMinSliceRows = 100;
constexpr int64_t kMaxSliceRows = 20'000;
// Between slices others get the lock (std::mutex is not fair) and the processor.
constexpr auto kSlicePause = std::chrono::milliseconds(5);
// Messages deleted per transaction when a conversation is emptied.
constexpr int64_t kDeleteSlice = 2'000;

constexpr const char* kCountUpTo =
    "SELECT count(*) FROM (SELECT 1 FROM messages WHERE conversation_id = ?1 LIMIT ?2)";
constexpr const char* kDeleteNewest =
    "DELETE FROM messages WHERE id IN (SELECT id FROM messages WHERE conversation_id = ?1 ORDER "
    "BY id DESC LIMIT ?2)";
constexpr const char* kClearPreview =
    "UPDATE conversations SET last_message_text = NULL, last_message_at = NULL WHERE id = ?1";
constexpr const char* kDeleteMembers = "DELETE FROM conv_members WHERE conv_id = $1";
constexpr const char* kDeleteConversation = "DELETE FROM conversations WHERE id = $1";
constexpr const char* kDeleteOutboxOf = "DELETE FROM outbox WHERE conv_id = $1";
constexpr const char* kLastMessageAt = "SELECT last_message_at FROM conversations WHERE id = $1";

const std::string kCursorKey = "cursor:";
const std::string kHiddenKey = "hidden:";

int64_t parse_id(const std::optional<std::string>& text) {
  if (!text) return 0;
  try {
    size_t used = 0;
    const int64_t v = std::stoll(*text, &used);
    return used == text->size() ? v : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Deletes the conversation's messages a slice per transaction, newest first, letting go of the
// lock between slices. How many went. Every slice goes to the session it started in: after a
// switch of user the rest is left undone rather than deleted from the next user's store.
int64_t delete_messages_in_slices(Store& store, const std::string& conv_id) {
  int64_t deleted = 0;
  for (;;) {
    int64_t n = 0;
    {
      auto conn = store.lock();
      if (!conn) break;
      sql::Transaction tx(*conn);
      if (!tx.begin()) break;
      if (!sql::execute(*conn, kDeleteNewest, conv_id, kDeleteSlice)) break;
      n = conn->changes();
      if (!tx.commit()) break;
    }
    deleted += n;
    if (n < kDeleteSlice) break;
    std::this_thread::sleep_for(kSlicePause);
  }
  return deleted;
}

}  // namespace

UpkeepWorker::UpkeepWorker(std::function<Expected<bool>()> slice)
    : slice_(std::move(slice)), thread_([this] { run(); }) {}

UpkeepWorker::~UpkeepWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void UpkeepWorker::wake() {
  {
    std::lock_guard lock(mu_);
    wanted_ = true;
  }
  cv_.notify_all();
}

void UpkeepWorker::run() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return wanted_ || stopping_; });
      if (stopping_) return;
      wanted_ = false;
    }
    const auto started = Clock::now();
    double longest = 0;
    int slices = 0;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
      }
      const auto slice_started = Clock::now();
      auto more = slice_();
      ++slices;
      longest = std::max(
          longest, std::chrono::duration<double, std::milli>(Clock::now() - slice_started).count());
      if (!more) {
        log_line("store: upkeep stopped: " + more.error());
        break;
      }
      if (!*more) break;
      std::this_thread::sleep_for(kSlicePause);
    }
    if (slices > 1) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      log_line("store: upkeep done in " + std::to_string(ms) + " ms, " + std::to_string(slices) +
               " slices, longest " + std::to_string(static_cast<int64_t>(longest)) + " ms");
    }
  }
}

Expected<bool> DbState::upkeep_step() {
  auto conn = lock();
  if (conn.operator->() == nullptr) return false;
  const auto started = Clock::now();
  auto more = upkeep_slice(*conn, upkeep_rows_);
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  // Grow slowly (a slice with little to do says little about a full one), shrink at once.
  if (took > kSliceTargetMs || (more && *more && took >= 1)) {
    const double factor = std::clamp(kSliceTargetMs / std::max(took, 0.1), 0.05, 2.0);
    upkeep_rows_ = std::clamp(static_cast<int64_t>(static_cast<double>(upkeep_rows_) * factor),
                              kMinSliceRows, kMaxSliceRows);
  }
  return more;
}

int64_t clear_conv_history(DbState& state, const std::string& conv_id) {
  const StoreRef store = state.current();
  {
    auto conn = store->lock();
    if (!conn) return 0;
    auto size = sql::query_first(
        *conn, kCountUpTo, [](Row& r) { return r.integer(0); }, conv_id, kDeleteSlice + 1);
    const bool small = size && *size && (*size)->get<int64_t>() <= kDeleteSlice;
    if (small) return clear_conv_history(*conn, conv_id);
    // The cursor first, so a sync between the slices does not fetch the cleared messages back.
    if (auto max = max_message_id(*conn, conv_id); max && *max > 0) {
      (void)kv_set(*conn, kCursorKey + conv_id, std::to_string(*max));
    }
  }
  const int64_t deleted = delete_messages_in_slices(*store, conv_id);
  if (auto conn = store->lock()) (void)sql::execute(*conn, kClearPreview, conv_id);
  log_line("store: cleared " + std::to_string(deleted) + " messages of a conversation");
  state.wake_upkeep();
  return deleted;
}

Status remove_conversation(DbState& state, const std::string& conv_id, Leaving how) {
  return remove_conversation(state, state.current(), conv_id, how);
}

Status remove_conversation(DbState& state, const StoreRef& store, const std::string& conv_id,
                           Leaving how) {
  {
    auto conn = store->lock();
    if (!conn) {
      log_line("store: a removal for a session that has ended was dropped");
      return ok_status();
    }
    sql::Transaction tx(*conn);
    if (auto st = tx.begin(); !st) return st;
    if (how == Leaving::Hidden) {
      const int64_t newest = std::max(max_message_id(*conn, conv_id).value_or(0),
                                      parse_id(kv_get(*conn, kCursorKey + conv_id)));
      auto at = sql::query_first(
          *conn, kLastMessageAt, [](Row& r) { return r.opt_text(0); }, conv_id);
      Json mark{{"newest", newest}, {"at", at && *at ? **at : Json(nullptr)}};
      // Like a clear: what was there is not fetched again when the conversation comes back.
      if (newest > 0) {
        if (auto st = kv_set(*conn, kCursorKey + conv_id, std::to_string(newest)); !st) return st;
      }
      if (auto st = kv_set(*conn, kHiddenKey + conv_id, mark.dump()); !st) return st;
    } else {
      // Nothing queued here can be delivered any more.
      if (auto st = sql::execute(*conn, kDeleteOutboxOf, conv_id); !st) return st;
      for (const auto& key : {kCursorKey + conv_id, kHiddenKey + conv_id}) {
        if (auto st = kv_delete(*conn, key); !st) return st;
      }
    }
    if (auto st = sql::execute(*conn, kDeleteMembers, conv_id); !st) return st;
    if (auto st = sql::execute(*conn, kDeleteConversation, conv_id); !st) return st;
    if (auto st = tx.commit(); !st) return st;
  }
  const int64_t deleted = delete_messages_in_slices(*store, conv_id);
  if (deleted > kDeleteSlice)
    log_line("store: removed a conversation with " + std::to_string(deleted) + " messages");
  state.wake_upkeep();
  return ok_status();
}

std::optional<HiddenMark> hidden_mark(Connection& conn, const std::string& conv_id) {
  auto text = kv_get(conn, kHiddenKey + conv_id);
  if (!text) return std::nullopt;
  const Json mark = read_json(*text);
  HiddenMark out;
  if (mark.is_object()) {
    if (auto it = mark.find("newest"); it != mark.end() && it->is_number_integer())
      out.newest = it->get<int64_t>();
    if (auto it = mark.find("at"); it != mark.end() && it->is_string())
      out.last_message_at = it->get<std::string>();
  }
  return out;
}

Status unhide_conversation(Connection& conn, const std::string& conv_id) {
  return kv_delete(conn, kHiddenKey + conv_id);
}

}  // namespace vorn::db
