#pragma once

// What the page asks of the service through the host: message operations with the outbox,
// friend requests, conversation flags and sign-out. Each runs on a worker thread and takes the
// store lock only around store statements, never across a request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.h"
#include "base/json.h"
#include "net/http.h"
#include "store/store.h"
#include "sync/engine.h"

namespace vorn::sync {

// Outbox rows that failed this often are kept, visible as pending, but never resent.
inline constexpr int64_t kMaxAttempts = 10;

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
Expected<Kept> keep_for_sending(Engine& engine, const Outgoing& message);
// The first send of a kept message. Accepted: stored, and the row leaves the outbox. Refused
// (see `Verdict`): the row leaves too and the status is the error. Otherwise the row stays and
// its pending record is the result. Nothing is written once the session has ended.
Expected<Json> deliver(Engine& engine, const Kept& kept);
// Both steps on the calling thread.
Expected<Json> send_message(Engine& engine, const Outgoing& message);

// What an answer to a send says about the message.
enum class Verdict {
  Accepted,  // 2xx
  Refused,   // any other status but those below: sending it again would not help
  Later,     // no answer, 5xx, 401, 408, 429: the message may well go through another time
};
Verdict verdict_of(const Expected<http::Response>& answer);
Expected<Json> edit_message(Engine& engine, const std::string& conv_id, int64_t msg_id,
                            const std::string& content);
Expected<Json> recall_message(Engine& engine, const std::string& conv_id, int64_t msg_id);
Expected<Json> burn_message(Engine& engine, const std::string& conv_id, int64_t msg_id);
Expected<Json> send_typing(Engine& engine, const std::string& conv_id);

// The member of a message body that names its client message id.
inline constexpr const char* kClientIdField = "client_msg_id";

// Resends the session's queued rows below the attempt limit, one at a time, in queue order. A
// row being sent elsewhere (by an overlapping sync, or by the send that queued it) is left to
// that sender. Only a refusal counts as an attempt; any other failure stops the flush, and the
// next one waits a delay that grows with every such failure in a row (in memory only: a new
// start tries at once). Nothing goes out once the session is signed out or has ended.
void flush_outbox(Engine& engine, const db::StoreRef& store, const std::string& token);

Expected<Json> send_friend_request(Engine& engine, const std::string& to_uid,
                                   const std::string& message);
Expected<Json> respond_friend_request(Engine& engine, int64_t req_id, bool accept);
Expected<Json> set_conv_flag(Engine& engine, const std::string& conv_id, const std::string& flag,
                             bool value);
Expected<Json> logout(Engine& engine);

}  // namespace vorn::sync
