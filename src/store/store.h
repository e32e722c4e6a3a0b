#pragma once

// The store's face: one user's encrypted store per session behind the process's one lock, and
// every statement the host runs on it (opening, key-value entries, records, search, outbox,
// favorites, removal). SQL lives only in this folder.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/expected.h"
#include "base/json.h"
#include "base/os/files.h"
#include "store/sqlite.h"

namespace vorn::db {

using sql::Connection;
using sql::Row;
namespace fs = std::filesystem;

class UpkeepWorker;
class DbState;

// One user's store for one session: the connection `use_user` opened, until the next
// `use_user` retires it. Work that outlives a request (a send, a sync, an outbox flush) keeps
// the handle it started with and writes only there: once the session has ended its lock
// yields no connection, so a late answer is dropped instead of landing in the next user's
// store, and nothing reaches a connection that has been closed.
class Store {
 public:
  class Locked {
   public:
    // False once the session has ended: the caller drops what it was about to write.
    explicit operator bool() const { return conn_ != nullptr; }
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }

   private:
    friend class Store;
    friend class DbState;
    Locked(std::unique_lock<std::mutex> lock, Connection* conn)
        : lock_(std::move(lock)), conn_(conn) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  Store(std::shared_ptr<std::mutex> mu, std::unique_ptr<Connection> conn, uint64_t generation);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The process's one store lock, then this session's connection (none once it has ended).
  // Hold the result only for store statements, never across a network wait.
  Locked lock();
  // Which session this is: every `use_user` that opens a store starts a new one.
  uint64_t generation() const { return generation_; }
  // Whether this is still the session in use.
  bool current() const;

 private:
  friend class DbState;
  std::shared_ptr<std::mutex> mu_;
  std::unique_ptr<Connection> conn_;  // guarded by *mu_; null once retired
  const uint64_t generation_;
};
using StoreRef = std::shared_ptr<Store>;

// The store of the session in use, behind the one lock of the process. `use_user` swaps in a
// new session and retires the old one; the handle itself lives as long as the host.
class DbState {
 public:
  explicit DbState(std::unique_ptr<Connection> conn);
  // Interrupts and waits for a check under way.
  ~DbState();
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  // Told once per store when it turns out damaged (see Connection::mark_damaged), with the
  // lock held. Set before any statement runs.
  void on_damage(std::function<void(const std::string& text)> listener);

  // SQLite's check of the whole store, on a connection of its own on a thread of its own, so it
  // never delays a statement or the start; damage it finds marks the store it checked, when
  // that session is still open. A check still under way is interrupted first.
  void check_in_background();
  // Waits for the check under way, if any.
  void finish_check();
  // Checks started from now on begin this long after they are asked for, so that a start-up's
  // key derivations and page loads have the processor to themselves.
  void delay_checks(std::chrono::milliseconds after);

  using Locked = Store::Locked;

  // The session in use, locked: never empty. For work that ends inside one call; anything that
  // waits in between takes `current()` first and locks that.
  Locked lock();
  // The handle of the session in use.
  StoreRef current();
  // Starts a new session on `conn`; the old one ends and its connection is closed once no
  // statement runs on it any more.
  void replace(std::unique_ptr<Connection> conn);

  // Has the upkeep worker go through the store's pending upkeep (see upkeep_slice) on whatever
  // store is in use, a slice per hold of the lock. Opening and replacing a store wake it.
  void wake_upkeep();

 private:
  Expected<bool> upkeep_step();

  void arm(Connection& conn);
  void stop_check();

  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  StoreRef store_;            // guarded by *mu_
  uint64_t generations_ = 0;  // guarded by *mu_

  std::mutex listener_mu_;
  std::function<void(const std::string&)> listener_;

  std::mutex check_mu_;  // starting and joining the check
  std::thread check_;
  std::mutex interrupt_mu_;
  std::condition_variable cancelled_;  // wakes a check still waiting to begin
  sqlite3* checking_ = nullptr;        // the check's connection while it runs
  bool cancel_check_ = false;
  std::chrono::milliseconds check_after_{0};

  int64_t upkeep_rows_ = 1'000;  // rows per slice, following how long slices take
  std::unique_ptr<UpkeepWorker> upkeep_;
};

// --- files of the app data folder ----------------------------------------------------------

// Narrows a folder to its owner (os::restrict_to_owner by default); the reason it could not, or
// empty.
using RestrictMode = std::function<std::string(const fs::path&)>;

// Creates the folder (and missing parents) and narrows it to its owner. Only a folder that
// cannot be made fails: one whose file system refuses the mode (some network and FAT mounts)
// is logged and used as it is, since falling back to memory would lose everything at exit.
Status ensure_app_dir(const fs::path& dir, const RestrictMode& restrict = os::restrict_to_owner);

// User ids become part of file and folder names; anything but a plain name component is
// refused so an id can never point outside the app data folder.
bool is_valid_uid(std::string_view uid);

std::optional<std::string> read_current_user(const fs::path& dir);
void write_current_user(const fs::path& dir, const std::string& uid);

// --- opening ---------------------------------------------------------------------------------

Expected<std::unique_ptr<Connection>> open_encrypted_database(const fs::path& db_path,
                                                              const fs::path& key_path);
Expected<std::unique_ptr<Connection>> open_user_database(const fs::path& dir,
                                                         const std::string& uid);

// Schema script followed by the column additions and the search indexes.
Status apply_schema(Connection& conn);
void run_migrations(Connection& conn);

// Makes the tokenizer of the short-query search index known to `conn`; every connection that
// writes messages needs it (apply_schema does it).
Status register_search_tokenizer(Connection& conn);
// Begins building the search indexes and the triggers that keep them in step, once per
// database: a small store is built at once, a larger one is left to the upkeep (below). Until
// the build is done searches scan, with the same answers.
Status start_search_index(Connection& conn);
// The whole build and catch-up at once, for tools and tests that want the indexes now.
Status ensure_search_index(Connection& conn);
// Whether the build is done, so that searches may read the indexes.
bool search_index_ready(Connection& conn);
// Brings the search indexes up to date with the message changes queued since the last time.
// Searches do it first; `_when_long` does a slice of it only once enough changes have piled up.
Status apply_search_queue(Connection& conn);
Status apply_search_queue_when_long(Connection& conn);

// One slice of the store's upkeep, at most `rows` messages or queued changes, in a transaction
// of its own: the search index build under way, then the changes queued for the indexes. true
// while more is left. Work too long for one hold of the lock goes through here, a slice per
// hold, so that nothing else waits long for the store.
Expected<bool> upkeep_slice(Connection& conn, int64_t rows);

// Runs `slice` on a thread of its own whenever woken, again and again while it says more is
// left; stops at the first failure until woken again.
class UpkeepWorker {
 public:
  explicit UpkeepWorker(std::function<Expected<bool>()> slice);
  ~UpkeepWorker();
  UpkeepWorker(const UpkeepWorker&) = delete;
  UpkeepWorker& operator=(const UpkeepWorker&) = delete;
  void wake();

 private:
  void run();

  std::function<Expected<bool>()> slice_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool wanted_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

struct StartupStore {
  std::unique_ptr<Connection> conn;
  std::optional<std::string> boot_error;
};

// Opens the current user's store as start-up does, migrating a legacy single database once.
// On failure the connection is an in-memory database and `boot_error` holds the failure text.
// `dir` is the app data folder, or the text of why it could not be resolved.
StartupStore open_at_startup(const Expected<fs::path>& dir,
                             const RestrictMode& restrict = os::restrict_to_owner);

// Switches the handle to `uid`'s database (see the command of the same name).
Status use_user(DbState& state, const Expected<fs::path>& dir, const std::string& uid);

// --- key-value store -------------------------------------------------------------------------

std::optional<std::string> kv_get(Connection& conn, const std::string& key);
Status kv_set(Connection& conn, const std::string& key, const std::string& value);
Status kv_delete(Connection& conn, const std::string& key);

// The session's sign-in token: nothing when signed out (sign-out leaves it empty), and nothing
// from a session that has ended. The one reader of the token: whether someone is signed in is
// always this question.
std::optional<std::string> session_token(Connection& conn);
std::optional<std::string> session_token(Store& store);

// The signed-in user's id: member `id` of the stored `user` record when it is a string.
std::string current_user_id(Connection& conn);

// --- favorites -------------------------------------------------------------------------------

struct FavoriteInput {
  std::string item_type;
  int64_t item_id;
  std::optional<std::string> conv_id;
  std::string snapshot;
  std::string sender_name;
};

void add_favorite(Connection& conn, const FavoriteInput& fav);
void remove_favorite(Connection& conn, const std::string& item_type, int64_t item_id);
bool is_favorited(Connection& conn, const std::string& item_type, int64_t item_id);
Json get_favorites(Connection& conn);

// --- store writes (callers hold the lock, across a whole list where they write several) -------

struct MessageRecord {
  int64_t id = 0;
  std::string conversation_id;
  std::string sender_id;
  std::string type = "text";
  std::string content;
  std::string created_at;
  std::optional<std::string> media_url;
  std::optional<int64_t> reply_to;
  std::optional<std::string> recalled_at;
  std::optional<std::string> edited_at;
  bool burn_after_reading = false;
  std::optional<std::string> burned_at;
};

struct ConversationRecord {
  std::string id;
  std::string type = "single";
  std::optional<std::string> name;
  int64_t unread = 0;
  std::optional<std::string> last_message_text;
  std::optional<std::string> last_message_at;
  bool muted = false;
  bool pinned = false;
  int64_t member_count = 0;
  std::optional<std::string> avatar_url;
};

struct FriendRecord {
  std::string user_id;
  std::string username;
  std::optional<std::string> nickname, avatar_url, signature, remark;
};

struct FriendRequestRecord {
  int64_t id = 0;
  std::string from_uid;
  std::string username;
  std::optional<std::string> nickname;
  std::optional<std::string> message;
  std::string created_at;
};

struct MemberRecord {
  std::string user_id;
  std::string username;
  std::optional<std::string> nickname, avatar_url;
};

struct OutboxInput {
  std::string conv_id;
  std::string content;
  std::string kind = "text";
  std::optional<std::string> media_url;
  std::optional<int64_t> reply_to;
  std::string created_at;
  // The client message id every send of the row carries, so the service can answer a repeat
  // with the message it already stored.
  std::optional<std::string> client_id;
  // Sent as burn-after-reading, on the first send and on every resend.
  bool burn = false;
};

struct OutboxRow : OutboxInput {
  int64_t id = 0;
  int64_t attempts = 0;
};

// The only two columns a conversation flag may name.
enum class ConversationFlag { Pinned, Muted };

Status store_message(Connection& conn, const MessageRecord& m);
// A page of fetched messages stored as store_message stores each, in one transaction: one
// commit for the page rather than one per message. A message that fails is left out, as the
// sync engine drops store failures one by one; the transaction itself failing to commit is
// returned (nothing of the page is kept then).
Status store_messages(Connection& conn, const std::vector<MessageRecord>& messages);
// The edit, burn and recall steps of store_message alone, for a copy that is already stored
// (rows not stored are untouched).
Status apply_marks(Connection& conn, const MessageRecord& m);
Status upsert_conversation(Connection& conn, const ConversationRecord& c);
void replace_friends(Connection& conn, const std::vector<FriendRecord>& friends);
void replace_friend_requests(Connection& conn, const std::vector<FriendRequestRecord>& requests);
void replace_conv_members(Connection& conn, const std::string& conv_id,
                          const std::vector<MemberRecord>& members);
Status set_conversation_flag(Connection& conn, ConversationFlag flag, bool value,
                             const std::string& conv_id);
Expected<int64_t> outbox_add(Connection& conn, const OutboxInput& row);
Expected<std::vector<OutboxRow>> outbox_list_all(Connection& conn);
Expected<std::vector<OutboxRow>> outbox_list_for_conversation(Connection& conn,
                                                              const std::string& conv_id);
// Gives a row its client message id unless it has one already (rows queued by older versions).
Status outbox_set_client_id(Connection& conn, int64_t id, const std::string& client_id);
// One row with its client message id; nothing when it has left the outbox.
Expected<std::optional<OutboxRow>> outbox_get(Connection& conn, int64_t id);
Status outbox_bump_attempts(Connection& conn, int64_t id);
Status outbox_delete(Connection& conn, int64_t id);
Expected<int64_t> max_message_id(Connection& conn, const std::string& conv_id);
Expected<std::vector<std::string>> cached_media_urls(Connection& conn);
Status local_edit(Connection& conn, const std::string& content, int64_t id);
Status local_burn(Connection& conn, int64_t id);

// --- local reads, as the web UI receives them -------------------------------------------------

// Pending messages (outbox rows) take the shape of stored ones, with the negated row id.
Json pending_message_json(const OutboxRow& row, const std::string& sender_id);
// A message as the page reads it (the one builder of that shape, for stored, sent and pending
// messages alike).
Json message_json(const MessageRecord& m);
// The conversation row after a send: the preview changes, the rest of a known row stays (a
// group must not turn into an unnamed, unpinned one-to-one chat until the next sync).
ConversationRecord conversation_after_send(Connection& conn, const MessageRecord& m);

Expected<Json> local_conversations(Connection& conn);
Expected<Json> local_messages(Connection& conn, const std::string& conv_id, int64_t limit);

// Which way a search reads the store. `Auto` uses the full-text indexes where they can narrow
// the rows and scans otherwise; the other two force one way (measurements, comparisons).
enum class SearchPath { Auto, Index, Scan };
Expected<Json> search_messages(Connection& conn, const std::string& q,
                               SearchPath path = SearchPath::Auto);
Expected<Json> search_conv_messages(Connection& conn, const std::string& conv_id,
                                    const std::string& q, const std::string& kind,
                                    SearchPath path = SearchPath::Auto);
int64_t clear_conv_history(Connection& conn, const std::string& conv_id);
// The same on the handle, for the command: a conversation too large for one hold of the lock
// is emptied a slice at a time (its cursor written first), and the search indexes take the
// change in through the upkeep.
int64_t clear_conv_history(DbState& state, const std::string& conv_id);

// Why a conversation leaves the store.
enum class Leaving {
  // The user left it, was removed from it, or it was dissolved: its row, members, messages,
  // pending messages and marks go. Favorites stay.
  Gone,
  // The user deleted it from the list: its row, members and messages go, and a mark keeps the
  // newest message it had, so that only a newer one brings it back, with only what is new.
  Hidden,
};
// Takes the conversation out at once; its messages follow a slice at a time. With a session's
// handle, only from that session's store (nothing once it has ended); without, from the one in use.
Status remove_conversation(DbState& state, const std::string& conv_id, Leaving how);
Status remove_conversation(DbState& state, const StoreRef& store, const std::string& conv_id,
                           Leaving how);

struct HiddenMark {
  int64_t newest = 0;                          // the newest message id it had
  std::optional<std::string> last_message_at;  // its list entry's time then
};
// The mark of a conversation deleted from the list; nothing when it is not hidden.
std::optional<HiddenMark> hidden_mark(Connection& conn, const std::string& conv_id);
Status unhide_conversation(Connection& conn, const std::string& conv_id);
Expected<Json> local_friends(Connection& conn);
Expected<Json> local_friend_requests(Connection& conn);
Expected<Json> local_conv_members(Connection& conn, const std::string& conv_id);

// "!" escaping for LIKE patterns: the escape character first, then the two wildcards.
std::string escape_like(std::string_view q);

}  // namespace vorn::db
