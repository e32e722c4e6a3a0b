#pragma once

#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "args.h"
#include "db.h"
#include "http.h"
#include "platform.h"
#include "sync_state.h"
#include "util.h"

namespace vorn {

namespace ws {
class RealtimeLink;
class CoalescedRunner;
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

// The host core: store, command table and background work, without any window.
class Host {
 public:
  using Done = std::function<void(Outcome)>;

  Host(Platform& platform, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The setup hook's steps that need no window: store opening (with its fallback), the
  // database handle and the start-up beacon. Throws only when not even the in-memory store
  // can be prepared.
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

  db::DbState& db() { return *db_; }
  Platform& platform() { return platform_; }
  const HostOptions& options() const { return options_; }
  // Media downloads: a few at a time, on threads of their own, never in a command's way.
  boost::asio::thread_pool& downloads() { return downloads_; }
  // The one HTTP client of the service requests; its connections are reused across them.
  http::Client& http() { return *http_; }
  const std::optional<std::string>& boot_error() const { return boot_error_; }
  sync::Memory& sync_memory() { return sync_memory_; }
  // Every full sync the page or the real-time link asks for: at most one running and one more
  // owed, on a thread of their own, so they never queue in front of a command.
  ws::CoalescedRunner& syncs() { return *syncs_; }

 private:
  void register_commands();
  void start_beacon();
  boost::asio::thread_pool& lane_for(const std::string& command);

  Platform& platform_;
  HostOptions options_;
  // Command tasks wait only behind their own kind: requests to the service (which may stall
  // until their limits), AI streams (minutes long), and local work such as `logout` and the
  // deletion of whole conversations.
  boost::asio::thread_pool service_lane_;
  boost::asio::thread_pool ai_lane_;
  boost::asio::thread_pool local_lane_;
  boost::asio::thread_pool downloads_;
  std::unique_ptr<db::DbState> db_;
  std::unique_ptr<http::Client> http_;
  std::unique_ptr<http::Client> beacon_http_;
  std::optional<std::string> boot_error_;
  sync::Memory sync_memory_;
  std::unique_ptr<ws::CoalescedRunner> syncs_;
  std::unique_ptr<ws::RealtimeLink> link_;
  CommandTable table_;
};

}  // namespace vorn
