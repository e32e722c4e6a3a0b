// vorn-bench-sync: sync_all over 200 conversations (50 of them groups) against the stand-in
// service, on loopback and with 20 ms added to every answer: incremental runs with nothing new
// and with a few conversations changed, and a message pushed by the service until the host
// tells the page to reload with it stored. Prints wall times and requests per run, each next to
// a floor measured in the same run.
//
//   vorn-bench-sync [runs]
//
// The stand-in is started from service/dist (built first when missing) on a free port with a
// temporary database, seeded directly while it is stopped, and stopped again at the end.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "net/http.h"
#include "stand_in.h"
#include "stats.h"
#include "store/store.h"
#include "sync/engine.h"
#include "sync/operations.h"
#include "sync/readers.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;
using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::StandIn;

constexpr int kSingles = 150;
constexpr int kGroups = 50;
constexpr int kGroupPeers = 3;

// Thrown, so that the stand-in is stopped on the way out.
[[noreturn]] void die(const std::string& why) { throw std::runtime_error(why); }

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
    if (i == 0) return std::string("(SELECT id FROM users WHERE username = 'bob')");
    return "(SELECT id FROM users WHERE username = 'bench" + std::to_string(i) + "')";
  };
  // The first chat is with bob, who can sign in and send to it.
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

// Counts notifications, and notes when the web UI would reload and find the awaited message.
class BenchPlatform : public Platform {
 public:
  explicit BenchPlatform(fs::path dir) : dir_(std::move(dir)) {}
  void emit(const std::string& event, const Json&) override {
    if (event != "db-updated" || host_ == nullptr) return;
    std::lock_guard lock(mu_);
    if (awaited_ == 0 || seen_) return;
    // What the reloading page would read: is the message there yet?
    auto stored = db::max_message_id(*host_->db().lock(), conv_);
    if (stored && *stored >= awaited_) {
      seen_ = Clock::now();
      cv_.notify_all();
    }
  }
  void notify(const std::string&, const std::string&) override { ++notifications; }
  bool main_window_focused() const override { return false; }
  Expected<fs::path> app_data_dir() const override { return dir_; }

  void watch(Host& host) { host_ = &host; }
  void await_message(const std::string& conv, int64_t id) {
    std::lock_guard lock(mu_);
    conv_ = conv;
    awaited_ = id;
    seen_.reset();
  }
  std::optional<Clock::time_point> wait_seen(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return seen_.has_value(); });
    auto seen = seen_;
    awaited_ = 0;
    return seen;
  }
  std::atomic<int> notifications{0};

 private:
  fs::path dir_;
  Host* host_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string conv_;
  int64_t awaited_ = 0;
  std::optional<Clock::time_point> seen_;
};

Expected<http::Response> call(http::Client& client, const std::string& method,
                              const std::string& url, const std::optional<std::string>& token,
                              std::optional<Json> body = std::nullopt) {
  http::Request request;
  request.method = method;
  request.url = url;
  request.bearer = token;
  request.body = std::move(body);
  return client.perform(request);
}

Json post(http::Client& client, const std::string& url, Json body,
          const std::optional<std::string>& token = std::nullopt) {
  auto r = call(client, "POST", url, token, std::move(body));
  if (!r || r->status < 200 || r->status > 299) die("POST " + url + " failed");
  return Json::parse(r->body);
}

// Waits until the host's client has made no request for a while: whatever a push started is
// over before the next one is measured.
void settle(Host& host) {
  uint64_t last = host.http().stats().requests;
  for (int quiet = 0; quiet < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t now = host.http().stats().requests;
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
}

struct Service {
  std::string origin;
  http::Client& client;
  std::string alice_token;
  std::string bob_token;
  std::string bob_chat;                                     // the id of alice's chat with bob
  std::vector<std::pair<std::string, std::string>> others;  // (conversation, a member not alice)
};

// Runs sync_all `runs` times; `before_each` may change the service first. Returns the median.
template <class Change>
double run_series(const char* label, Host& host, int runs, Change before_each) {
  std::vector<double> ms;
  std::string counts;
  for (int i = 0; i < runs; ++i) {
    before_each(i);
    const http::Stats before = host.http().stats();
    const auto start = Clock::now();
    auto result = sync::sync_all(host.sync());
    ms.push_back(ms_since(start));
    if (!result) die(std::string(label) + ": " + result.error());
    counts += " " + std::to_string(host.http().stats().requests - before.requests);
  }
  bench::report(label, ms);
  std::printf("  requests per run:%s\n", counts.c_str());
  return median(ms);
}
double run_series(const char* label, Host& host, int runs) {
  return run_series(label, host, runs, [](int) {});
}

// The floor of an incremental sync: the three list requests alone, one after another.
double list_floor(Service& s, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    for (const char* path : {"/api/conversations", "/api/friends", "/api/friends/requests"}) {
      auto r = call(s.client, "GET", s.origin + path, s.alice_token);
      if (!r || r->status != 200) die(std::string("GET ") + path + " failed");
    }
    ms.push_back(ms_since(start));
  }
  bench::report("  floor: the three list requests alone", ms);
  return median(ms);
}

// bob sends to alice; the time until the host emits `db-updated` with the message stored, and
// the floor: bob's send (the service pushes the frame before it answers) plus one fetch of the
// new message, one after another.
void push_series(const char* label, Host& host, BenchPlatform& platform, Service& s, int runs) {
  std::vector<double> ms, floor;
  const std::string path = "/api/conversations/" + s.bob_chat + "/messages";
  for (int i = 0; i < runs; ++i) {
    settle(host);
    const int64_t next = db::max_message_id(*host.db().lock(), s.bob_chat).value_or(0);
    // The id is not known before the answer; any id above the stored one is the new message.
    platform.await_message(s.bob_chat, next + 1);
    const auto start = Clock::now();
    post(s.client, s.origin + path, {{"content", "ping " + std::to_string(i)}}, s.bob_token);
    auto seen = platform.wait_seen(std::chrono::seconds(60));
    if (!seen) die(std::string(label) + ": the message never arrived");
    ms.push_back(std::chrono::duration<double, std::milli>(*seen - start).count());
  }
  settle(host);
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    Json sent =
        post(s.client, s.origin + path, {{"content", "floor " + std::to_string(i)}}, s.bob_token);
    const std::string after = std::to_string(sent.value("id", int64_t{0}) - 1);
    auto r = call(s.client, "GET", s.origin + path + "?after_id=" + after, s.alice_token);
    if (!r || r->status != 200) die("GET the new message failed");
    floor.push_back(ms_since(start));
  }
  settle(host);
  bench::report(label, ms);
  bench::report("  floor: the send plus one GET", floor);
  std::printf("  ratio to the floor: %.2f\n", median(ms) / median(floor));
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
    StandIn stand_in(root, service_db);
    BenchPlatform platform(tmp / "app");
    Host host(platform, HostOptions{stand_in.origin(), "", std::nullopt, std::nullopt});
    host.setup();
    // Its own client, so the set-up requests stay out of the host's figures.
    http::Client client(std::nullopt);
    Service s{stand_in.origin(), client, {}, {}, {}, {}};
    Json login = post(client, s.origin + "/api/auth/login",
                      {{"identifier", "alice"}, {"password", "alice123"}});
    s.alice_token = login["token"];
    s.bob_token = post(client, s.origin + "/api/auth/login",
                       {{"identifier", "bob"}, {"password", "bob12345"}})["token"];
    if (auto st = db::use_user(host.db(), platform.app_data_dir(), login["user"]["id"]); !st) {
      die(st.error());
    }
    {
      auto conn = host.db().lock();
      (void)db::kv_set(*conn, "token", s.alice_token);
      (void)db::kv_set(*conn, "user", login["user"].dump());
    }
    platform.watch(host);
    std::printf("sync_all over %d conversations (%d groups), %d runs each\n", kSingles + kGroups,
                kGroups, runs);
    run_series("first run (full fetch)", host, 1);

    // The conversations changed between runs, each with a member who is not alice.
    const Json& uid = login["user"]["id"];
    const std::string me = uid.is_string() ? uid.get<std::string>() : uid.dump();
    auto listed = call(client, "GET", s.origin + "/api/conversations", s.alice_token);
    if (!listed) die("GET /api/conversations failed");
    const Json conversations = Json::parse(listed->body)["conversations"];
    for (const Json& c : conversations) {
      const std::string id = c["id"];
      auto members =
          call(client, "GET", s.origin + "/api/conversations/" + id + "/members", s.alice_token);
      if (!members) die("GET members failed");
      const Json list = Json::parse(members->body)["members"];
      for (const Json& m : list) {
        if (m.value("id", "") == me) continue;
        if (m.value("username", "") == "bob") s.bob_chat = id;
        s.others.emplace_back(id, m.value("id", ""));
        break;
      }
    }
    if (s.bob_chat.empty() || s.others.size() < 10) {
      die("the seeded chats are missing: " + std::to_string(s.others.size()) + " found, " +
          listed->body.substr(0, 300));
    }
    constexpr int kChanged = 5;
    int round = 0;
    auto change_some = [&](int) {
      for (int k = 0; k < kChanged; ++k) {
        const auto& [conv, sender] = s.others[(round * kChanged + k) % s.others.size()];
        post(client, s.origin + "/__test/messages",
             {{"conversation_id", conv}, {"sender_id", sender}, {"contents", {"news"}}});
      }
      ++round;
    };

    for (int latency : {0, 20}) {
      post(client, s.origin + "/__test/latency", {{"ms", latency}});
      const std::string at = latency == 0 ? ", loopback" : ", 20 ms per answer";
      std::printf("\n-- %s --\n", latency == 0 ? "loopback" : "20 ms added to every answer");
      const double quiet = run_series(("incremental, all quiet" + at).c_str(), host, runs);
      const double floor = list_floor(s, runs);
      std::printf("  ratio to the floor: %.2f\n", quiet / floor);
      run_series(("incremental, " + std::to_string(kChanged) + " changed" + at).c_str(), host, runs,
                 change_some);
      // The link is up once a probe frame reaches it; a typing frame starts no sync.
      Outcome started = reply_err("not started");
      host.invoke("start_ws", Json::object(), [&](Outcome o) { started = std::move(o); });
      for (int i = 0; i < 500; ++i) {
        Json sent = post(client, s.origin + "/__test/push",
                         {{"user_id", me}, {"text", R"({"type":"typing","data":{}})"}});
        if (sent.value("delivered", 0) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      push_series(("push to db-updated" + at).c_str(), host, platform, s, runs);
      host.invoke("stop_ws", Json::object(), [](Outcome) {});
    }
    std::printf("\nnotifications shown: %d\n", platform.notifications.load());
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
    std::fprintf(stderr, "vorn-bench-sync: %s\n", e.what());
    return 1;
  }
}
