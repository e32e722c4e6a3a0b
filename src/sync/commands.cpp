// The sync engine's place in the host: what it is built from, and the rows it adds to the
// command table with the lane each runs on.

#include "base/log.h"
#include "media/cache.h"
#include "net/service_client.h"
#include "sync/engine.h"
#include "sync/operations.h"

namespace vorn::sync {

Engine::Engine(db::DbState& db, net::ServiceClient& service, Platform& platform,
               media::Cache& media, Settings settings)
    : db_(db),
      service_(service),
      platform_(platform),
      media_(media),
      settings_(settings),
      syncs_([this] { return sync_all(*this); }) {}

Engine::~Engine() { close(); }

void log_dropped(std::string_view what) {
  log_line("session ended meanwhile, late " + std::string(what) + " dropped");
}

void Engine::register_commands(CommandTable& t) {
  using namespace arg;
  using Done = CommandTable::Done;
  // Joins the run owed, if any, and answers with that run's result.
  t.add_deferred<>("sync_all", Lane::Inline, {}, [this](Done done) {
    syncs_.request(
        [done = std::move(done)](const Expected<Json>& result) { done(reply_from(result)); });
  });
  // The message is kept in the outbox on the calling thread, before anything can wait: a send
  // made while every service thread is busy shows as pending at once and survives the host.
  t.add_deferred<Str, Str, OptStr, OptStr, OptInt, OptBool>(
      "send_message", Lane::Service, {"convId", "content", "kind", "mediaUrl", "replyTo", "burn"},
      [this, &t](Done done, std::string conv, std::string content, std::optional<std::string> kind,
                 std::optional<std::string> media_url, std::optional<int64_t> reply_to,
                 std::optional<bool> burn) {
        auto kept = keep_for_sending(*this, {std::move(conv), std::move(content), std::move(kind),
                                             std::move(media_url), reply_to, burn.value_or(false)});
        if (!kept) {
          done(reply_err(kept.error()));
          return;
        }
        t.post(Lane::Service,
               [this, kept = std::make_shared<Kept>(std::move(*kept)), done = std::move(done)] {
                 Outcome outcome = reply_from(deliver(*this, *kept));
                 // Before the reply: a sync the page starts on it may resend the row at once.
                 kept->claim.reset();
                 done(std::move(outcome));
               });
      });
  t.add<Str, Int, Str>("edit_message", Lane::Service, {"convId", "msgId", "content"},
                       [this](std::string conv, int64_t msg, std::string content) {
                         return reply_from(edit_message(*this, conv, msg, content));
                       });
  t.add<Str, Int>(
      "burn_message", Lane::Service, {"convId", "msgId"},
      [this](std::string conv, int64_t msg) { return reply_from(burn_message(*this, conv, msg)); });
  t.add<Str, Int>("recall_message", Lane::Service, {"convId", "msgId"},
                  [this](std::string conv, int64_t msg) {
                    return reply_from(recall_message(*this, conv, msg));
                  });
  t.add<Str>("send_typing", Lane::Service, {"convId"},
             [this](std::string conv) { return reply_from(send_typing(*this, conv)); });
  t.add<Str, Str>("send_friend_request", Lane::Service, {"toUid", "message"},
                  [this](std::string to, std::string message) {
                    return reply_from(send_friend_request(*this, to, message));
                  });
  t.add<Int, Bool>("respond_friend_request", Lane::Service, {"reqId", "accept"},
                   [this](int64_t req, bool accept) {
                     return reply_from(respond_friend_request(*this, req, accept));
                   });
  t.add<Str, Str, Bool>("set_conv_flag", Lane::Service, {"convId", "flag", "value"},
                        [this](std::string conv, std::string flag, bool value) {
                          return reply_from(set_conv_flag(*this, conv, flag, value));
                        });
  // Local work: it must not wait behind a stalled service.
  t.add<>("logout", Lane::Local, {}, [this] { return reply_from(logout(*this)); });
}

}  // namespace vorn::sync
