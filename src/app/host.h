#pragma once

// The host core without any window: builds the subsystems in order once the store is open,
// gives each the lanes its commands run on, and wires what the real-time link hears to events,
// notifications and syncs. A front end (the desktop shell, the test harness) owns one.

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/json.h"
#include "base/platform.h"
#include "net/http.h"
#include "store/store.h"

namespace vorn {

namespace net {
class ServiceClient;
}
namespace media {
class Cache;
}
namespace sync {
class Engine;
}
namespace update {
class Updater;
}
namespace realtime {
class RealtimeLink;
}

// Settings the front end fixes: from the build for the desktop program, from the command line
// for the harness.
struct HostOptions {
  std::string service_origin;
  std::string update_pubkey;
  std::optional<std::filesystem::path> install_target;
  std::optional<std::filesystem::path> ca_file;
  // Time-outs and answer size of every service API request.
  http::Limits service_limits = http::kServiceLimits;
  // When the background check of the store begins after it opens: its own key derivation and
  // a read of the whole file would otherwise compete with the window's start.
  std::chrono::milliseconds store_check_after = std::chrono::seconds(20);
  // The wait before the outbox is resent after a resend failed without refusing the message
  // (service down, overloaded or the session expired); doubled after each such failure in a row
  // up to the second value.
  std::chrono::milliseconds outbox_retry_first = std::chrono::seconds(15);
  std::chrono::milliseconds outbox_retry_most = std::chrono::minutes(5);
};

// The key-value entry the page keeps its picture of the signed-in first screen in.
inline constexpr const char* kFirstScreenKey = "first_screen";

class Host {
 public:
  using Done = std::function<void(Outcome)>;

  Host(Platform& platform, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The setup hook's steps that need no window: store opening (with its fallback), then the
  // subsystems built on it and their commands, and the start-up beacon. Throws only when not
  // even the in-memory store can be prepared. Until it ran, only the commands that need no
  // store (media cache, updates) are there; the rest answer "unknown command".
  void setup();

  // Runs one bridge call. `done` is called exactly once, on the calling thread for commands
  // that finish inside the call and on a worker thread for tasks.
  void invoke(const std::string& name, const Json& args, Done done);

  // What the page's first screen asks for, answered before it asks, each as {ok, value} the
  // way its command answers: "signedIn" (whether a session token is stored; the token itself
  // is left out), "user" (kv_get user), "bootError" (boot_error) and, when signed in,
  // "conversations" (local_conversations). Empty if one of them could not answer at once.
  std::optional<Json> start_answers();

  // The page's stored picture of its signed-in first screen (kFirstScreenKey), for the start
  // page to show until the page draws: only while a session is stored, as the picture shows
  // that session's list.
  std::optional<std::string> first_screen_picture();

  // Every row of the command table (see CommandTable::describe).
  Json describe_commands() const { return table_.describe(); }

  db::DbState& db() { return *db_; }
  Platform& platform() { return platform_; }
  const HostOptions& options() const { return options_; }
  sync::Engine& sync() { return *sync_; }
  // The one HTTP client of the service requests (its counters, for the benchmarks).
  http::Client& http() { return *http_; }

 private:
  void build_subsystems();
  // What a pushed frame means, told to the page, the desktop and the sync engine.
  void on_frame(const std::string& frame);
  boost::asio::thread_pool& lane(Lane lane);
  void start_beacon();

  Platform& platform_;
  HostOptions options_;
  // Command tasks wait only behind their own kind (see Lane).
  boost::asio::thread_pool service_lane_;
  boost::asio::thread_pool ai_lane_;
  boost::asio::thread_pool local_lane_;
  // Media downloads and the beacon: a few at a time, never in a command's way.
  boost::asio::thread_pool downloads_;
  std::unique_ptr<db::DbState> db_;
  // The one HTTP client of the service requests; its connections are reused across them.
  std::unique_ptr<http::Client> http_;
  std::unique_ptr<http::Client> ai_http_;
  std::unique_ptr<http::Client> beacon_http_;
  std::optional<std::string> boot_error_;
  std::unique_ptr<net::ServiceClient> service_;
  std::unique_ptr<media::Cache> media_;
  std::unique_ptr<sync::Engine> sync_;
  std::unique_ptr<update::Updater> updater_;
  std::unique_ptr<realtime::RealtimeLink> link_;
  CommandTable table_;
};

}  // namespace vorn
