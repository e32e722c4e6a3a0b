#include "app/host.h"

#include <curl/curl.h>

#include <boost/asio/post.hpp>
#include <type_traits>
#include <variant>

#include "ai/commands.h"
#include "base/log.h"
#include "build_config.h"
#include "media/cache.h"
#include "net/service_client.h"
#include "realtime/frames.h"
#include "realtime/link.h"
#include "store/commands.h"
#include "sync/engine.h"
#include "update/update.h"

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
      table_([this](Lane lane, std::function<void()> job) {
        boost::asio::post(this->lane(lane), std::move(job));
      }) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  http_ = std::make_unique<http::Client>(options_.ca_file);
  // The provider is the user's choice, not the service: its requests go out on a client of
  // their own, trusting the system's certificates only.
  ai_http_ = std::make_unique<http::Client>(std::nullopt);
  // What needs no store is there from the start.
  service_ = std::make_unique<net::ServiceClient>(*http_, options_.service_origin,
                                                  options_.service_limits);
  media_ = std::make_unique<media::Cache>(platform_, *http_, downloads_, options_.service_origin);
  updater_ = std::make_unique<update::Updater>(
      *http_, update::Settings{options_.service_origin, options_.update_pubkey,
                               options_.service_limits, options_.install_target});
  media_->register_commands(table_);
  updater_->register_commands(table_);
}

Host::~Host() {
  const auto lanes = {&service_lane_, &ai_lane_, &local_lane_, &downloads_};
  for (auto* lane : lanes) lane->stop();  // queued work is dropped, running work ends below
  // Nobody waits for a stalled service on the way out: requests in flight fail at once.
  http_->close();
  ai_http_->close();
  if (beacon_http_) beacon_http_->close();
  link_.reset();  // its loops use the store and hand frames to the sync engine
  // After the link, which asks for syncs; a run under way fails fast like the rest.
  if (sync_) sync_->close();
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
  build_subsystems();
  start_beacon();
}

// What works on the store, once it is open; each takes only what it uses.
void Host::build_subsystems() {
  sync_ = std::make_unique<sync::Engine>(
      *db_, *service_, platform_, *media_,
      sync::Settings{options_.outbox_retry_first, options_.outbox_retry_most});
  link_ = std::make_unique<realtime::RealtimeLink>(
      realtime::Settings{options_.service_origin, options_.ca_file},
      [this] { return db::session_token(*db_->current()); },
      realtime::Sink{[this](const std::string& frame) { on_frame(frame); },
                     [this] { platform_.emit("session-expired", nullptr); }});

  db::register_commands(table_, *db_, platform_, boot_error_,
                        {{ai::kConfigKey, ai::kConfigKeyRefused}});
  sync_->register_commands(table_);
  ai::register_commands(table_, *ai_http_, *db_, platform_);
  link_->register_commands(table_);
}

void Host::on_frame(const std::string& frame) {
  realtime::FrameAction action = realtime::classify_frame(frame);
  std::visit(
      [this](auto& action) {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, realtime::PeerTyping>) {
          platform_.emit("peer-typing", action.data);
        } else if constexpr (std::is_same_v<A, realtime::AdminNotice>) {
          platform_.emit("admin-notice", action.data);
          if (!platform_.main_window_focused()) platform_.notify(action.title, action.body);
        } else {
          if (action.page) platform_.emit(action.page->event, action.page->data);
          sync::apply_pushed_change(*sync_, action);
          sync_->syncs().request();
        }
      },
      action);
}

boost::asio::thread_pool& Host::lane(Lane lane) {
  switch (lane) {
    case Lane::Ai:
      return ai_lane_;
    case Lane::Local:
      return local_lane_;
    case Lane::Service:
    case Lane::Inline:
      break;
  }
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
  if (!db_) return std::nullopt;
  const bool signed_in = db::session_token(*db_->lock()).has_value();
  Json out{{"signedIn", {{"ok", true}, {"value", signed_in}}},
           {"user", ask("kv_get", {{"key", "user"}})},
           {"bootError", ask("boot_error", Json::object())}};
  if (out["signedIn"]["value"] == true)
    out["conversations"] = ask("local_conversations", Json::object());
  if (!all) return std::nullopt;
  return out;
}

std::optional<std::string> Host::first_screen_picture() {
  if (!db_) return std::nullopt;
  auto conn = db_->lock();
  if (!db::session_token(*conn)) return std::nullopt;
  auto picture = db::kv_get(*conn, kFirstScreenKey);
  if (!picture || picture->empty()) return std::nullopt;
  return picture;
}

}  // namespace vorn
