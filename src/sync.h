#pragma once

// The service client's commands: the sync engine, message operations with the outbox, friend
// requests, conversation flags and logout. Each runs on a worker thread and takes the store
// lock only around store statements, never across a request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db.h"
#include "http.h"
#include "util.h"

namespace vorn {
class Host;
}

namespace vorn::sync {

inline constexpr const char* kNotSignedIn = "未登录";
// Outbox rows that failed this often are kept, visible as pending, but never resent.
inline constexpr int64_t kMaxAttempts = 10;

// --- service objects: a member of another JSON type than expected counts as missing ---------

std::optional<std::string> string_field(const Json& object, std::string_view key);
// Integers must fit a signed 64-bit value; fractions count as missing.
std::optional<int64_t> int_field(const Json& object, std::string_view key);
std::optional<bool> bool_field(const Json& object, std::string_view key);

db::ConversationRecord conversation_from(const Json& c);
db::FriendRecord friend_from(const Json& f);
db::FriendRequestRecord friend_request_from(const Json& r);
db::MemberRecord member_from(const Json& m);
db::MessageRecord message_from(const Json& m, const std::string& conv_id);

// "/api/conversations/" + the id as one encoded path segment.
std::string conversation_path(std::string_view conv_id);

// --- commands (results are the JSON the web UI receives, errors their exact texts) ----------

// Brings the store up to date with the service and then emits `db-updated`. A conversation the
// service no longer lists leaves the store (the user is no longer in it); one the user deleted
// from the list stays out of it until a newer message comes. A backlog longer than the
// service's page is read page after page in the same run. Conversations whose
// list entry shows nothing new are not fetched, except on every tenth run (or ten minutes after
// the last such run), which fetches everything; a conversation named by a pushed frame is
// fetched first and announced with a `db-updated` of its own as soon as it is stored.
Expected<Json> sync_all(Host& host);

// Recalls, burns and edits pushed by the service, written onto the stored copy: the incremental
// fetch never asks again for a message already held, so without this they would never arrive.
// Frames of other types, and messages not stored here, are left alone. A frame whose `data`
// names a `conversation_id` also marks that conversation to be fetched first by the next run.
// `conversation_removed` (the user left, was removed, or the group was dissolved) takes the
// conversation out of the list and the store at once and emits `db-updated`.
void apply_pushed_change(Host& host, const Json& frame);

struct Outgoing {
  std::string conv_id;
  std::string content;
  std::optional<std::string> kind;
  std::optional<std::string> media_url;
  std::optional<int64_t> reply_to;
  bool burn = false;
};

// A message kept in the outbox of the session it was sent in, claimed for its first send.
struct Kept {
  db::StoreRef store;
  std::string token;
  Outgoing message;
  db::OutboxRow row;
  std::string me;
  std::shared_ptr<void> claim;  // no resend of the row while this send is out
};

// The outbox row of a send, with every field the send carries, written before anything waits
// and announced with `db-updated`, so that the message shows as pending at once and a crash at
// any moment leaves it pending, never lost. Every send and resend of it carries one client
// message id, with which the service answers a repeat with the message it already stored.
Expected<Kept> keep_for_sending(Host& host, const Outgoing& message);
// The first send of a kept message. Accepted: stored, and the row leaves the outbox. Refused
// (see `Verdict`): the row leaves too and the status is the error. Otherwise the row stays and
// its pending record is the result. Nothing is written once the session has ended.
Expected<Json> deliver(Host& host, const Kept& kept);
// Both steps on the calling thread.
Expected<Json> send_message(Host& host, const Outgoing& message);

// What an answer to a send says about the message.
enum class Verdict {
  Accepted,  // 2xx
  Refused,   // any other status but those below: sending it again would not help
  Later,     // no answer, 5xx, 401, 408, 429: the message may well go through another time
};
Verdict verdict_of(const Expected<http::Response>& answer);
Expected<Json> edit_message(Host& host, const std::string& conv_id, int64_t msg_id,
                            const std::string& content);
Expected<Json> recall_message(Host& host, const std::string& conv_id, int64_t msg_id);
Expected<Json> burn_message(Host& host, const std::string& conv_id, int64_t msg_id);
Expected<Json> send_typing(Host& host, const std::string& conv_id);

// The member of a message body that names its client message id.
inline constexpr const char* kClientIdField = "client_msg_id";

// Resends the session's queued rows below the attempt limit, one at a time, in queue order. A
// row being sent elsewhere (by an overlapping sync, or by the send that queued it) is left to
// that sender. Only a refusal counts as an attempt; any other failure stops the flush, and the
// next one waits a delay that grows with every such failure in a row (in memory only: a new
// start tries at once). Nothing goes out once the session is signed out or has ended.
void flush_outbox(Host& host, const db::StoreRef& store, const std::string& token);

Expected<Json> send_friend_request(Host& host, const std::string& to_uid,
                                   const std::string& message);
Expected<Json> respond_friend_request(Host& host, int64_t req_id, bool accept);
Expected<Json> set_conv_flag(Host& host, const std::string& conv_id, const std::string& flag,
                             bool value);
Expected<Json> logout(Host& host);

}  // namespace vorn::sync
