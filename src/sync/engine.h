#pragma once

// The sync engine: brings one user's store up to date with the service, owns what it carries
// from one run to the next and the coalescing of the runs asked for, and registers the service
// client's commands. It takes what it uses: the store, the service client, the front end (for
// events and notifications) and the media cache (for the pictures of new messages).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/coalesced_runner.h"
#include "base/command_table.h"
#include "base/expected.h"
#include "base/json.h"
#include "base/platform.h"
#include "realtime/frames.h"
#include "store/store.h"
#include "sync/memory.h"

namespace vorn::net {
class ServiceClient;
}
namespace vorn::media {
class Cache;
}

namespace vorn::sync {

inline constexpr const char* kNotSignedIn = "未登录";

struct Settings {
  // The wait before the outbox is resent after a resend failed without refusing the message
  // (service down, overloaded or the session expired); doubled after each such failure in a row
  // up to the second value.
  std::chrono::milliseconds outbox_retry_first = std::chrono::seconds(15);
  std::chrono::milliseconds outbox_retry_most = std::chrono::minutes(5);
};

class Engine {
 public:
  Engine(db::DbState& db, net::ServiceClient& service, Platform& platform, media::Cache& media,
         Settings settings);
  // Waits for a run under way; see `close`.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  db::DbState& db() { return db_; }
  net::ServiceClient& service() { return service_; }
  Platform& platform() { return platform_; }
  media::Cache& media() { return media_; }
  const Settings& settings() const { return settings_; }
  Memory& memory() { return memory_; }
  // Every full sync the page or the real-time link asks for: at most one running and one more
  // owed, on a thread of their own, so they never queue in front of a command.
  CoalescedRunner& syncs() { return syncs_; }

  // Waits for the run under way and answers those waiting for an owed one that it will not run.
  void close() { syncs_.stop(); }

  // The message, friend, flag and sign-out commands, and sync_all.
  void register_commands(CommandTable& table);

 private:
  db::DbState& db_;
  net::ServiceClient& service_;
  Platform& platform_;
  media::Cache& media_;
  Settings settings_;
  Memory memory_;
  CoalescedRunner syncs_;  // last: its runs use the rest
};

// Brings the store up to date with the service and then emits `db-updated`. A conversation the
// service no longer lists leaves the store (the user is no longer in it); one the user deleted
// from the list stays out of it until a newer message comes. A backlog longer than the
// service's page is read page after page in the same run. Conversations whose
// list entry shows nothing new are not fetched, except on every tenth run (or ten minutes after
// the last such run), which fetches everything; a conversation named by a pushed frame is
// fetched first and announced with a `db-updated` of its own as soon as it is stored.
Expected<Json> sync_all(Engine& engine);

// Recalls, burns and edits pushed by the service, written onto the stored copy: the incremental
// fetch never asks again for a message already held, so without this they would never arrive.
// Frames of other types, and messages not stored here, are left alone. A frame whose `data`
// names a `conversation_id` also marks that conversation to be fetched first by the next run.
// `conversation_removed` (the user left, was removed, or the group was dissolved) takes the
// conversation out of the list and the store at once and emits `db-updated`.
void apply_pushed_change(Engine& engine, const realtime::SyncNeeded& change);

// Logs an answer that arrived after its session ended; nothing of it is written.
void log_dropped(std::string_view what);

// Writes into the session the operation started in and tells the page; the answer of a session
// that has ended meanwhile is dropped.
template <class Write>
void write_then_tell(Engine& engine, db::Store& store, std::string_view what, Write write) {
  {
    auto conn = store.lock();
    if (!conn) {
      log_dropped(what);
      return;
    }
    write(*conn);
  }
  engine.platform().emit("db-updated", nullptr);
}

}  // namespace vorn::sync
