// vorn-bench-sync: an incremental sync_all over 200 quiet conversations (50 of them groups)
// against the stand-in service, on loopback and with 20 ms added to every answer. Prints wall
// time, requests and new connections per run.
//
//   vorn-bench-sync [runs]
//
// The stand-in is started from service/dist (built first when missing) on a free port with a
// temporary database, seeded directly while it is stopped, and stopped again at the end.

#include "sync.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db.h"
#include "http.h"
#include "lib.h"
#include "stand_in.h"
#include "stats.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vorn;
using bench::StandIn;

constexpr int kSingles = 150;
constexpr int kGroups = 50;
constexpr int kGroupPeers = 3;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "vorn-bench-sync: %s\n", why.c_str());
  std::exit(1);
}

void exec(sql::Connection& conn, const std::string& sql) {
  if (auto st = conn.exec(sql); !st) die("seeding: " + st.error());
}

// 200 conversations of alice's, each with one message from someone else; the demo chats go.
void fill_service_db(const fs::path& db_file) {
  auto opened = sql::Connection::open(db_file.string());
  if (!opened) die(opened.error());
  sql::Connection& conn = **opened;
  exec(conn, "BEGIN");
  exec(conn, "DELETE FROM messages; DELETE FROM conv_members; DELETE FROM conversations");
  const std::string now = "'2025-06-01T12:00:00.000Z'";
  const std::string alice = "(SELECT id FROM users WHERE username = 'alice')";
  auto user = [](int i) {
    return "(SELECT id FROM users WHERE username = 'bench" + std::to_string(i) + "')";
  };
  const int users = kSingles + kGroups * kGroupPeers;
  for (int i = 0; i < users; ++i) {
    exec(conn, "INSERT INTO users (username, password_hash, nickname, created_at) VALUES ('bench" +
                   std::to_string(i) + "', 'x', 'Bench " + std::to_string(i) + "', " + now + ")");
  }
  auto message_from = [&](const std::string& who, const std::string& conv) {
    exec(conn, "INSERT INTO messages (conv_id, sender_id, type, content, created_at) VALUES (" +
                   conv + ", " + who + ", 'text', 'hello', " + now + ")");
  };
  int next_user = 0;
  for (int i = 0; i < kSingles + kGroups; ++i) {
    const bool group = i >= kSingles;
    if (group) {
      exec(conn, "INSERT INTO conversations (type, name, created_at) VALUES ('group', 'Group " +
                     std::to_string(i) + "', " + now + ")");
    } else {
      exec(conn,
           "INSERT INTO conversations (type, pair_key, created_at) VALUES ('single', 'bench-" +
               std::to_string(i) + "', " + now + ")");
    }
    exec(conn,
         "CREATE TEMP TABLE IF NOT EXISTS cur (id INTEGER); DELETE FROM cur; "
         "INSERT INTO cur VALUES (last_insert_rowid())");
    const std::string conv = "(SELECT id FROM cur)";
    const std::string first = user(next_user);
    for (int k = 0; k < (group ? kGroupPeers : 1); ++k) {
      exec(conn, "INSERT INTO conv_members (conv_id, user_id, role, joined_at) VALUES (" + conv +
                     ", " + user(next_user++) + ", 'member', " + now + ")");
    }
    exec(conn, "INSERT INTO conv_members (conv_id, user_id, role, joined_at) VALUES (" + conv +
                   ", " + alice + ", 'owner', " + now + ")");
    message_from(first, conv);
  }
  exec(conn, "COMMIT");
}

class QuietPlatform : public Platform {
 public:
  explicit QuietPlatform(fs::path dir) : dir_(std::move(dir)) {}
  void emit(const std::string&, const Json&) override {}
  void notify(const std::string&, const std::string&) override { ++notifications; }
  bool main_window_focused() const override { return false; }
  Expected<fs::path> app_data_dir() const override { return dir_; }
  int notifications = 0;

 private:
  fs::path dir_;
};

Json post(http::Client& client, const std::string& url, Json body) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  auto r = client.perform(request);
  if (!r || r->status != 200) die("POST " + url + " failed");
  return Json::parse(r->body);
}

void run_series(const char* label, Host& host, int runs) {
  std::vector<double> ms;
  http::Stats total{};
  for (int i = 0; i < runs; ++i) {
    const http::Stats before = host.http().stats();
    const auto start = Clock::now();
    auto result = sync::sync_all(host);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!result) die(std::string(label) + ": " + result.error());
    const http::Stats after = host.http().stats();
    total.requests += after.requests - before.requests;
    total.new_connections += after.new_connections - before.new_connections;
  }
  bench::report(label, ms);
  std::printf("  per run: %.1f requests, %.2f new connections\n",
              static_cast<double>(total.requests) / runs,
              static_cast<double>(total.new_connections) / runs);
}

int run(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path root = VORN_SOURCE_DIR;
  std::string tmpl = (fs::temp_directory_path() / "vorn-bench-sync-XXXXXX").string();
  const fs::path tmp = mkdtemp(tmpl.data());
  const fs::path service_db = tmp / "service.db";

  { StandIn first(root, service_db); }  // schema and demo accounts
  fill_service_db(service_db);
  {
    StandIn service(root, service_db);
    QuietPlatform platform(tmp / "app");
    Host host(platform, HostOptions{service.origin(), "", std::nullopt, std::nullopt});
    host.setup();
    // Its own client, so the set-up requests stay out of the host's figures.
    http::Client client(std::nullopt);
    Json login = post(client, service.origin() + "/api/auth/login",
                      {{"identifier", "alice"}, {"password", "alice123"}});
    if (auto st = db::use_user(host.db(), platform.app_data_dir(), login["user"]["id"]); !st) {
      die(st.error());
    }
    {
      auto conn = host.db().lock();
      (void)db::kv_set(*conn, "token", login["token"]);
      (void)db::kv_set(*conn, "user", login["user"].dump());
    }
    std::printf("sync_all over %d conversations (%d groups), %d runs each\n", kSingles + kGroups,
                kGroups, runs);
    run_series("first run (full fetch)", host, 1);
    run_series("incremental, loopback", host, runs);
    post(client, service.origin() + "/__test/latency", {{"ms", 20}});
    run_series("incremental, 20 ms per answer", host, runs);
    if (platform.notifications != 0)
      std::printf("  (unexpected: %d notifications)\n", platform.notifications);
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    die(e.what());
  }
}
