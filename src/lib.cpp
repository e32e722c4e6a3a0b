#include "lib.h"

#include <curl/curl.h>

#include <boost/asio/post.hpp>

#include "ai_net_cmd.h"
#include "build_config.h"
#include "media_cache.h"
#include "sync.h"
#include "update.h"
#include "ws.h"

namespace vorn {

namespace {

// Threads of each lane. A stalled service holds at most the service lane's threads (each for
// at most its request's limits); the other lanes keep answering meanwhile. An AI request holds
// its thread for as long as the provider streams (up to three minutes), so four of them still
// leave room for a model list or a test.
constexpr int kServiceThreads = 6;
constexpr int kAiThreads = 6;
constexpr int kLocalThreads = 1;
constexpr int kDownloadThreads = 3;

Outcome reply_from(Expected<Json> result) {
  return result ? reply_ok(std::move(*result)) : reply_err(result.error());
}

// Fire and forget: the answer and any failure are ignored, and nothing is retried. It goes out
// on a client of its own, so it neither counts among the service requests of the host's client
// nor leaves a connection in that client's cache.
void send_beacon(http::Client& client, const std::string& origin) {
  http::Request request;
  request.method = "POST";
  request.url = origin + "/api/beacon";
  request.body =
      Json{{"source", "vorn-host"}, {"build", build::kBuildTag}, {"version", build::kVersion}};
  request.limits = {std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(10),
                    http::kServiceLimits.max_body};
  (void)client.perform(request);
}

}  // namespace

Host::Host(Platform& platform, HostOptions options)
    : platform_(platform),
      options_(std::move(options)),
      service_lane_(kServiceThreads),
      ai_lane_(kAiThreads),
      local_lane_(kLocalThreads),
      downloads_(kDownloadThreads),
      table_([this](const std::string& command, std::function<void()> job) {
        boost::asio::post(lane_for(command), std::move(job));
      }) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  http_ = std::make_unique<http::Client>(options_.ca_file);
  syncs_ = std::make_unique<ws::CoalescedRunner>([this] { return sync::sync_all(*this); });
  link_ = std::make_unique<ws::RealtimeLink>(*this);
  register_commands();
}

Host::~Host() {
  const auto lanes = {&service_lane_, &ai_lane_, &local_lane_, &downloads_};
  for (auto* lane : lanes) lane->stop();  // queued work is dropped, running work ends below
  // Nobody waits for a stalled service on the way out: requests in flight fail at once.
  http_->close();
  if (beacon_http_) beacon_http_->close();
  link_.reset();   // its loops use the store and the HTTP client
  syncs_.reset();  // after the link, which asks for syncs; its run fails fast like the rest
  for (auto* lane : lanes) lane->join();
}

void Host::setup() {
  log_line("setup: init db");
  auto store = db::open_at_startup(platform_.app_data_dir());
  boot_error_ = std::move(store.boot_error);
  db_ = std::make_unique<db::DbState>(std::move(store.conn));
  db_->on_damage([this](const std::string& text) {
    log_line(text);
    platform_.emit("db-damaged", text);
  });
  log_line("setup: db ok");
  db_->delay_checks(options_.store_check_after);
  db_->check_in_background();
  start_beacon();
}

boost::asio::thread_pool& Host::lane_for(const std::string& command) {
  if (command.rfind("ai_", 0) == 0) return ai_lane_;
  if (command == "logout" || command == "clear_conv_history" || command == "delete_conversation")
    return local_lane_;
  return service_lane_;
}

// Background work like the downloads: it must not take a command's thread at start-up when the
// service stalls.
void Host::start_beacon() {
  beacon_http_ = std::make_unique<http::Client>(options_.ca_file);
  boost::asio::post(downloads_, [this] { send_beacon(*beacon_http_, options_.service_origin); });
}

void Host::invoke(const std::string& name, const Json& args, Done done) {
  table_.dispatch(name, args, std::move(done));
}

std::optional<Json> Host::start_answers() {
  bool all = true;
  auto ask = [this, &all](const char* name, Json args) {
    std::optional<Outcome> got;
    table_.dispatch(name, args, [&got](Outcome o) { got = std::move(o); });
    if (!got) {
      all = false;
      return Json(nullptr);
    }
    return Json{{"ok", got->ok}, {"value", std::move(got->value)}};
  };
  Json token = ask("kv_get", {{"key", "token"}});
  if (!all) return std::nullopt;
  if (token["ok"].get<bool>()) {
    const Json& value = token["value"];
    token["value"] = value.is_string() && !value.get<std::string>().empty();
  }
  Json out{{"signedIn", std::move(token)},
           {"user", ask("kv_get", {{"key", "user"}})},
           {"bootError", ask("boot_error", Json::object())}};
  if (out["signedIn"]["value"] == true)
    out["conversations"] = ask("local_conversations", Json::object());
  if (!all) return std::nullopt;
  return out;
}

std::optional<std::string> Host::first_screen_picture() {
  auto conn = db().lock();
  const auto token = db::kv_get(*conn, "token");
  if (!token || token->empty()) return std::nullopt;
  auto picture = db::kv_get(*conn, kFirstScreenKey);
  if (!picture || picture->empty()) return std::nullopt;
  return picture;
}

void Host::register_commands() {
  using namespace arg;
  using M = Mode;
  auto& t = table_;

  t.add<Str, Str>("kv_set", M::Inline, {"key", "value"},
                  [this](std::string key, std::string value) {
                    if (key == ai::kConfigKey) return reply_err(ai::kConfigKeyRefused);
                    auto st = db::kv_set(*db().lock(), key, value);
                    return st ? reply_ok() : reply_err(st.error());
                  });
  t.add<Str>("kv_get", M::Inline, {"key"}, [this](std::string key) {
    if (key == ai::kConfigKey) return reply_err(ai::kConfigKeyRefused);
    auto v = db::kv_get(*db().lock(), key);
    return reply_ok(v ? Json(*v) : Json(nullptr));
  });
  // A store found damaged after a sound opening is reported like one that could not be opened.
  t.add<>("boot_error", M::Inline, {}, [this] {
    if (boot_error_) return reply_ok(*boot_error_);
    const auto damage = db().lock()->damage();
    return reply_ok(damage ? Json(*damage) : Json(nullptr));
  });
  // Joins the run owed, if any, and answers with that run's result.
  t.add_deferred<>("sync_all", {}, [this](Done done) {
    syncs_->request([done = std::move(done)](const Expected<Json>& result) {
      done(reply_from(result));
    });
  });
  t.add<Str>("use_user", M::Inline, {"uid"}, [this](std::string uid) {
    auto st = db::use_user(db(), platform_.app_data_dir(), uid);
    return st ? reply_ok() : reply_err(st.error());
  });
  t.add<>("local_conversations", M::Inline, {},
          [this] { return reply_from(db::local_conversations(*db().lock())); });
  t.add<Str, OptInt>(
      "local_messages", M::Inline, {"convId", "limit"},
      [this](std::string conv, std::optional<int64_t> limit) {
        return reply_from(db::local_messages(*db().lock(), conv, limit.value_or(100)));
      });
  // The message is kept in the outbox on the calling thread, before anything can wait: a send
  // made while every service thread is busy shows as pending at once and survives the host.
  t.add_deferred<Str, Str, OptStr, OptStr, OptInt, OptBool>(
      "send_message", {"convId", "content", "kind", "mediaUrl", "replyTo", "burn"},
      [this](Done done, std::string conv, std::string content, std::optional<std::string> kind,
             std::optional<std::string> media_url, std::optional<int64_t> reply_to,
             std::optional<bool> burn) {
        auto kept = sync::keep_for_sending(
            *this, {std::move(conv), std::move(content), std::move(kind), std::move(media_url),
                    reply_to, burn.value_or(false)});
        if (!kept) {
          done(reply_err(kept.error()));
          return;
        }
        boost::asio::post(service_lane_, [this, kept = std::move(*kept),
                                          done = std::move(done)]() mutable {
          Outcome outcome = reply_from(sync::deliver(*this, kept));
          // Before the reply: a sync the page starts on it may resend the row at once.
          kept.claim.reset();
          done(std::move(outcome));
        });
      });
  t.add<Str, Int, Str>("edit_message", M::Task, {"convId", "msgId", "content"},
                       [this](std::string conv, int64_t msg, std::string content) {
                         return reply_from(sync::edit_message(*this, conv, msg, content));
                       });
  t.add<Str, Int>("burn_message", M::Task, {"convId", "msgId"},
                  [this](std::string conv, int64_t msg) {
                    return reply_from(sync::burn_message(*this, conv, msg));
                  });
  t.add<Str, Int>("recall_message", M::Task, {"convId", "msgId"},
                  [this](std::string conv, int64_t msg) {
                    return reply_from(sync::recall_message(*this, conv, msg));
                  });
  t.add<Str>("send_typing", M::Task, {"convId"},
             [this](std::string conv) { return reply_from(sync::send_typing(*this, conv)); });
  t.add<Str>("search_messages", M::Inline, {"q"},
             [this](std::string q) { return reply_from(db::search_messages(*db().lock(), q)); });
  t.add<Str, Str, Str>("search_conv_messages", M::Inline, {"convId", "q", "kind"},
                       [this](std::string conv, std::string q, std::string kind) {
                         return reply_from(db::search_conv_messages(*db().lock(), conv, q, kind));
                       });
  // Both may delete many thousands of messages: a worker does it, a slice per hold of the lock.
  t.add<Str>("clear_conv_history", M::Task, {"convId"},
             [this](std::string conv) { return reply_ok(db::clear_conv_history(db(), conv)); });
  t.add<Str>("delete_conversation", M::Task, {"convId"}, [this](std::string conv) {
    auto st = db::remove_conversation(db(), conv, db::Leaving::Hidden);
    if (!st) return reply_err(st.error());
    platform_.emit("db-updated", nullptr);
    return reply_ok();
  });
  t.add<Str>("download_media", M::Inline, {"url"}, [this](std::string url) {
    media::prefetch(*this, url);
    return reply_ok();
  });
  t.add<Str>("get_cached_media", M::Inline, {"url"},
             [this](std::string url) { return reply_ok(media::cached_path(*this, url)); });
  t.add<>("clear_media_cache", M::Inline, {}, [this] {
    media::clear(*this);
    return reply_ok();
  });
  t.add<>("media_cache_size", M::Inline, {}, [this] { return reply_ok(media::cache_size(*this)); });
  t.add<Str, Int, OptStr, Str, Str>(
      "add_favorite", M::Inline, {"itemType", "itemId", "convId", "snapshot", "senderName"},
      [this](std::string type, int64_t id, std::optional<std::string> conv, std::string snapshot,
             std::string sender) {
        db::add_favorite(*db().lock(), {std::move(type), id, std::move(conv), std::move(snapshot),
                                        std::move(sender)});
        return reply_ok();
      });
  t.add<Str, Int>("remove_favorite", M::Inline, {"itemType", "itemId"},
                  [this](std::string type, int64_t id) {
                    db::remove_favorite(*db().lock(), type, id);
                    return reply_ok();
                  });
  t.add<Str, Int>("is_favorited", M::Inline, {"itemType", "itemId"},
                  [this](std::string type, int64_t id) {
                    return reply_ok(db::is_favorited(*db().lock(), type, id));
                  });
  t.add<>("get_favorites", M::Inline, {},
          [this] { return reply_ok(db::get_favorites(*db().lock())); });
  ai::register_commands(t, *this);
  t.add<>("local_friends", M::Inline, {},
          [this] { return reply_from(db::local_friends(*db().lock())); });
  t.add<>("local_friend_requests", M::Inline, {},
          [this] { return reply_from(db::local_friend_requests(*db().lock())); });
  t.add<Str>("local_conv_members", M::Inline, {"convId"}, [this](std::string conv) {
    return reply_from(db::local_conv_members(*db().lock(), conv));
  });
  t.add<Str, Str>("send_friend_request", M::Task, {"toUid", "message"},
                  [this](std::string to, std::string message) {
                    return reply_from(sync::send_friend_request(*this, to, message));
                  });
  t.add<Int, Bool>("respond_friend_request", M::Task, {"reqId", "accept"},
                   [this](int64_t req, bool accept) {
                     return reply_from(sync::respond_friend_request(*this, req, accept));
                   });
  t.add<Str, Str, Bool>("set_conv_flag", M::Task, {"convId", "flag", "value"},
                        [this](std::string conv, std::string flag, bool value) {
                          return reply_from(sync::set_conv_flag(*this, conv, flag, value));
                        });
  t.add<>("logout", M::Task, {}, [this] { return reply_from(sync::logout(*this)); });
  t.add<>("start_ws", M::Inline, {}, [this] {
    link_->start();
    return reply_ok();
  });
  t.add<>("stop_ws", M::Inline, {}, [this] {
    link_->stop();
    return reply_ok();
  });
  t.add<>("check_update", M::Task, {}, [this] { return reply_from(update::check_update(*this)); });
  t.add<>("do_update", M::Task, {}, [this] { return reply_from(update::do_update(*this)); });
}

}  // namespace vorn
