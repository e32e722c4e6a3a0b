// The host on a network that misbehaves: a service that stalls, answers that are too large,
// downloads queued in front of commands, and overlapping syncs and sends on one outbox.

#include <set>

#include "http.h"
#include "sync.h"
#include "sync_fake_service.h"

namespace vorn::sync_testing {
namespace {

using namespace std::chrono_literals;

// Replies of commands started without waiting for them. Shared with the callbacks, so it
// outlives whichever host replies last.
class Replies {
 public:
  static std::shared_ptr<Replies> make() { return std::make_shared<Replies>(); }

  static void start(Host& host, const std::shared_ptr<Replies>& replies, const std::string& cmd,
                    Json args = Json::object()) {
    host.invoke(cmd, args, [replies, cmd](Outcome o) {
      std::lock_guard lock(replies->mu_);
      replies->got_.push_back({cmd, std::move(o)});
      replies->cv_.notify_all();
    });
  }

  bool wait(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 60s, [&] { return got_.size() >= n; });
  }
  std::vector<std::pair<std::string, Outcome>> all() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Outcome>> got_;
};

std::string origin_of(const SilentServer& s, const char* scheme = "http") {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(s.port());
}

class SyncNetworkTest : public HostTest {
 protected:
  Json send_args(const std::string& conv, const std::string& content) {
    return {{"convId", conv}, {"content", content}};
  }
  std::vector<db::OutboxRow> outbox() {
    auto rows = db::outbox_list_all(*host_->db().lock());
    EXPECT_TRUE(rows.has_value());
    return rows ? *rows : std::vector<db::OutboxRow>{};
  }
  // The message bodies POSTed to a conversation, in the order they arrived.
  std::vector<Json> posts_to(const std::string& conv) {
    std::vector<Json> out;
    for (const auto& r : service_.requests()) {
      if (r.method == "POST" && r.target == "/api/conversations/" + conv + "/messages") {
        out.push_back(r.json());
      }
    }
    return out;
  }
};

// --- limits ------------------------------------------------------------------------------------

TEST_F(SyncNetworkTest, AStalledServiceFailsAsANetworkFailure) {
  SilentServer silent;
  const http::Limits quick{1000ms, 1s, 0s, http::kServiceLimits.max_body};
  start(origin_of(silent), quick);
  sign_in();
  // The send is kept in the outbox, as for any network failure.
  Outcome sent = call("send_message", send_args("c", "hi"));
  ASSERT_TRUE(sent.ok) << sent.value;
  EXPECT_LT(sent.value["id"].get<int64_t>(), 0);
  EXPECT_EQ(outbox().size(), 1u);
  // The sync's resend stalls as well; then its list read fails with the client's text.
  Outcome sync = call("sync_all");
  EXPECT_FALSE(sync.ok);
  EXPECT_NE(sync.value.get<std::string>().find("stalled"), std::string::npos) << sync.value;
  EXPECT_EQ(outbox().at(0).attempts, 0);  // no answer says nothing about the message

  // A TLS handshake that is never answered is held to the connect limit.
  start(origin_of(silent, "https"), quick);
  sign_in();
  Outcome tls = call("sync_all");
  EXPECT_FALSE(tls.ok);
  EXPECT_NE(tls.value.get<std::string>().find("time"), std::string::npos) << tls.value;
}

// Every service thread is held by a stalled request and page syncs wait on their own thread; a
// send made now is kept and shown at once, and its message survives the host going away.
TEST_F(SyncNetworkTest, AStalledServiceHoldsOnlyTheServiceLaneAndASendIsKeptAtOnce) {
  SilentServer silent;
  start(origin_of(silent));  // the real limits: nothing fails during this test
  sign_in();
  auto replies = Replies::make();
  for (int i = 0; i < 3; ++i) Replies::start(*host_, replies, "sync_all");
  for (int i = 0; i < 6; ++i) Replies::start(*host_, replies, "send_typing", {{"convId", "c"}});
  // The six service threads and the one sync hang on the service; the other syncs wait for it.
  ASSERT_TRUE(silent.wait_open(7)) << silent.open_now();
  platform_->forget();
  for (int i = 0; i < 3; ++i) {
    Replies::start(*host_, replies, "send_message", send_args("c", "m" + std::to_string(i)));
  }
  EXPECT_EQ(outbox().size(), 3u);
  EXPECT_EQ(platform_->count("db-updated"), 3u);
  Json shown = local("local_messages", {{"convId", "c"}});
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2]["content"], "m2");
  EXPECT_LT(shown[2]["id"].get<int64_t>(), 0);

  // Local commands answer meanwhile, and so does logout, a task of its own lane.
  EXPECT_EQ(local("kv_get", {{"key", "token"}}), "tok");
  EXPECT_TRUE(local("local_conversations").is_array());
  EXPECT_EQ(local("logout"), nullptr);
  usleep(200000);
  EXPECT_EQ(silent.peak(), 7u);
  EXPECT_TRUE(replies->all().empty());

  // The host ends at once: the requests in flight fail instead of waiting out their limits,
  // every sync asked for is answered, the queued sends are dropped and their messages stay kept.
  host_.reset();
  size_t syncs = 0;
  for (const auto& [cmd, o] : replies->all()) {
    if (cmd == "sync_all") syncs += !o.ok;
    EXPECT_NE(cmd, "send_message");
  }
  EXPECT_EQ(syncs, 3u);
  start(service_.origin());
  const auto kept = outbox();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].content, "m0");
  EXPECT_TRUE(kept[0].client_id.has_value());
}

TEST(HttpClient, AnswersOverTheirLimitFail) {
  httplib::Server server;
  const std::string big(3000, 'x');
  server.Get("/fixed", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= big.size()) {
                                         sink.done();
                                       } else {
                                         sink.write(big.data() + offset, 1000);
                                       }
                                       return true;
                                     });
  });
  server.Get("/missing", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(R"({"error":"gone"})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  struct Case {
    const char* path;
    uint64_t max_body;
    bool sink;
    std::optional<long> status;  // nullopt: fails as too large
    size_t sunk;                 // bytes the sink received
  } cases[] = {
      {"/fixed", 3000, false, 200, 0},   {"/fixed", 2999, false, std::nullopt, 0},
      {"/chunked", 3000, false, 200, 0}, {"/chunked", 2999, false, std::nullopt, 0},
      {"/fixed", 3000, true, 200, 3000}, {"/chunked", 2500, true, std::nullopt, 2000},
      {"/missing", 3000, true, 404, 0},
  };
  http::Client client(std::nullopt);
  for (const auto& c : cases) {
    http::Request request;
    request.url = origin + c.path;
    request.limits = {1000ms, 5s, 0s, c.max_body};
    size_t sunk = 0;
    if (c.sink) {
      request.sink = [&sunk](std::string_view chunk) {
        sunk += chunk.size();
        return true;
      };
    }
    auto answer = client.perform(request);
    const std::string label = std::string(c.path) + " " + std::to_string(c.max_body);
    if (!c.status) {
      ASSERT_FALSE(answer.has_value()) << label;
      EXPECT_EQ(answer.error(), http::too_large_text(c.max_body)) << label;
    } else {
      ASSERT_TRUE(answer.has_value()) << label << ": " << answer.error();
      EXPECT_EQ(answer->status, *c.status) << label;
      // A sink takes success bodies only; a failing answer's body is read as usual.
      EXPECT_EQ(answer->body.size(), c.sink && *c.status == 200 ? 0u
                                     : c.sink                   ? 16u
                                                                : 3000u)
          << label;
    }
    EXPECT_EQ(sunk, c.sunk) << label;
  }
  // A sink that cannot keep the body fails the request.
  http::Request refused;
  refused.url = origin + "/fixed";
  refused.sink = [](std::string_view) { return false; };
  EXPECT_FALSE(client.perform(refused).has_value());
  server.stop();
  listener.join();
}

TEST(HttpClient, DownloadsFollowRedirectsApiRequestsDoNot) {
  FakeService service;
  // /hop/0 -> /hop/1 -> ... -> /hop/6, which answers: six redirects from 0, five from 1.
  for (int i = 0; i < 6; ++i) {
    service.redirect("GET", "/hop/" + std::to_string(i), i % 2 ? 307 : 302,
                     "/hop/" + std::to_string(i + 1));
  }
  service.on("GET", "/hop/6", 200, "end");
  service.redirect("GET", "/elsewhere", 301, "ftp://127.0.0.1/end");
  service.redirect("GET", "/nowhere", 302, "");

  struct Case {
    const char* path;
    bool follow;
    std::optional<long> status;  // nullopt: fails
    const char* body_or_error;
  } cases[] = {
      {"/hop/1", true, 200, "end"},  {"/hop/0", true, std::nullopt, "more than 5 redirects"},
      {"/hop/1", false, 307, "{}"},  {"/elsewhere", true, std::nullopt, "redirect refused: "},
      {"/nowhere", true, 302, "{}"},
  };
  http::Client client(std::nullopt);
  for (const auto& c : cases) {
    http::Request request;
    request.url = service.origin() + c.path;
    request.follow_redirects = c.follow;
    auto answer = client.perform(request);
    const std::string label = std::string(c.path) + (c.follow ? " following" : "");
    if (c.status) {
      ASSERT_TRUE(answer.has_value()) << label << ": " << answer.error();
      EXPECT_EQ(answer->status, *c.status) << label;
      EXPECT_EQ(answer->body, c.body_or_error) << label;
    } else {
      ASSERT_FALSE(answer.has_value()) << label;
      EXPECT_TRUE(answer.error().starts_with(c.body_or_error)) << label << ": " << answer.error();
    }
  }
  // Five hops and the answer; six hops and the refusal of the seventh; one each for the rest.
  EXPECT_EQ(service.targets().size(), 6u + 6u + 1u + 1u + 1u);
}

TEST(HttpClient, RedirectsNeverLeadFromHttpsToHttp) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"https://a.example/f", "https://b.example/f", true},
      {"http://a.example/f", "https://b.example/f", true},
      {"http://a.example/f", "http://b.example/f", true},
      {"https://a.example/f", "http://b.example/f", false},
      {"HTTPS://a.example/f", "HTTP://a.example/f", false},
      {"http://a.example/f", "file:///etc/passwd", false},
      {"https://a.example/f", "ftp://a.example/f", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::redirect_allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
}

TEST_F(SyncNetworkTest, ServiceAnswersOverTheCapFailLikeNetworkFailures) {
  sign_in();
  const std::string huge =
      R"({"conversations":[],"pad":")" + std::string(5 * http::kMiB, 'x') + R"("})";
  service_.on("GET", "/api/conversations", 200, huge);
  EXPECT_EQ(call("sync_all").value, http::too_large_text(http::kServiceLimits.max_body));
  service_.on("POST", "/api/conversations/c/messages", 201, huge);
  Outcome sent = call("send_message", send_args("c", "hi"));
  ASSERT_TRUE(sent.ok) << sent.value;
  EXPECT_LT(sent.value["id"].get<int64_t>(), 0);
}

// --- lanes -------------------------------------------------------------------------------------

TEST_F(SyncNetworkTest, DownloadsNeverQueueInFrontOfCommands) {
  sign_in();
  auto gate = std::make_shared<Gate>();
  service_.on_arrival([gate](const SeenRequest& r) {
    if (r.target.rfind("/files/", 0) == 0) gate->pass();
  });
  service_.fallback(200, "media");
  service_.on("POST", "/api/conversations/c/messages", 201, R"({"id": 5, "content": "hi"})");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(local("download_media", {{"url", "/files/" + std::to_string(i) + ".png"}}), nullptr);
  }
  ASSERT_TRUE(gate->wait_arrivals(3));

  // Twenty downloads wait, three of them on the service: commands go past all of them.
  Outcome sent = call("send_message", send_args("c", "hi"));
  EXPECT_EQ(sent.value["id"], 5) << sent.value;
  EXPECT_TRUE(call("sync_all").ok);
  EXPECT_TRUE(call("logout").ok);
  EXPECT_EQ(gate->arrived(), 3u);

  gate->open();
  // The send's two (kept, then stored), the sync's one, and one per download.
  ASSERT_TRUE(platform_->wait_for("db-updated", 3 + 20));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(slurp(dir_ / "media-0" / (std::to_string(i) + ".png")), "media") << i;
  }
}

// --- the outbox: exactly once ------------------------------------------------------------------

TEST_F(SyncNetworkTest, AMessageIsKeptBeforeItsFirstSendAndNoSyncResendsIt) {
  sign_in();
  auto gate = std::make_shared<Gate>();
  std::mutex mu;
  std::vector<std::optional<std::string>> kept_ids;  // the outbox as the service saw it arrive
  service_.on_arrival([&, gate](const SeenRequest& r) {
    if (r.method != "POST") return;
    {
      std::lock_guard lock(mu);
      for (const auto& row : outbox()) {
        auto full = db::outbox_get(*host_->db().lock(), row.id);
        kept_ids.push_back(full && *full ? (*full)->client_id : std::nullopt);
      }
    }
    if (gate->arrived() == 0) gate->pass();
  });
  service_.on("POST", "/api/conversations/c/messages", 201, R"({"id": 9, "content": "hi"})");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});

  auto replies = Replies::make();
  Replies::start(*host_, replies, "send_message", send_args("c", "hi"));
  ASSERT_TRUE(gate->wait_arrivals(1));
  // While the first send waits for its answer, a sync leaves its row alone.
  EXPECT_TRUE(call("sync_all").ok);
  gate->open();
  ASSERT_TRUE(replies->wait(1));
  EXPECT_EQ(replies->all()[0].second.value["id"], 9);

  const auto posts = posts_to("c");
  ASSERT_EQ(posts.size(), 1u);
  service_.on_arrival(nullptr);
  std::lock_guard lock(mu);
  ASSERT_EQ(kept_ids.size(), 1u);
  EXPECT_EQ(kept_ids[0], posts[0]["client_msg_id"].get<std::string>());
  EXPECT_TRUE(outbox().empty());
}

TEST_F(SyncNetworkTest, OverlappingSyncsResendEachRowOnce) {
  sign_in();
  service_.on("POST", "/api/conversations/a/messages", 503, "{}");
  service_.on("POST", "/api/conversations/b/messages", 503, "{}");
  ASSERT_TRUE(call("send_message", send_args("a", "first")).ok);
  ASSERT_TRUE(call("send_message", send_args("b", "second")).ok);
  ASSERT_EQ(outbox().size(), 2u);

  service_.on("POST", "/api/conversations/a/messages", 201, "{}");
  service_.on("POST", "/api/conversations/b/messages", 201, "{}");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  service_.forget();
  auto gate = std::make_shared<Gate>();
  service_.on_arrival([gate](const SeenRequest& r) {
    if (r.target == "/api/conversations/a/messages") gate->pass();
  });
  // The first sync's resend of row a is slow; a second sync resends row b meanwhile. The first
  // sync listed row b too, but must not send it again once row a is through.
  // Syncs the page asks for never overlap; one run by a recall or an accepted friend request can
  // overlap them, as the direct run here does.
  auto replies = Replies::make();
  Replies::start(*host_, replies, "sync_all");
  ASSERT_TRUE(gate->wait_arrivals(1));
  EXPECT_TRUE(sync::sync_all(*host_).has_value());
  gate->open();
  ASSERT_TRUE(replies->wait(1));
  EXPECT_TRUE(replies->all()[0].second.ok);

  EXPECT_EQ(posts_to("a").size(), 1u);
  EXPECT_EQ(posts_to("b").size(), 1u);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(SyncNetworkTest, RowsQueuedWithoutAClientIdGetOneForEveryResend) {
  sign_in();
  {
    auto conn = host_->db().lock();
    db::OutboxInput old{"c", "from before", "text", std::nullopt, std::nullopt, "t0", std::nullopt};
    ASSERT_TRUE(db::outbox_add(*conn, old));
  }
  service_.on("POST", "/api/conversations/c/messages", 503, "{}");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  ASSERT_TRUE(call("sync_all").ok);
  ASSERT_TRUE(call("sync_all").ok);
  const auto posts = posts_to("c");
  ASSERT_EQ(posts.size(), 2u);
  const std::string id = posts[0].value("client_msg_id", "");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(posts[1]["client_msg_id"], id);
}

// Overlapping syncs, sends and downloads on the one client: run under ThreadSanitizer in CI.
TEST_F(SyncNetworkTest, OverlappingSyncsSendsAndDownloadsDeliverEachMessageOnce) {
  sign_in();
  Json convs = Json::array();
  for (const char* id : {"x", "y", "z"}) {
    convs.push_back({{"id", id}, {"type", "group"}});
    Json messages = Json::array();
    for (int i = 1; i <= 4; ++i) {
      messages.push_back({{"id", i + 10 * (id[0] - 'x')},
                          {"sender_id", "peer"},
                          {"content", "m"},
                          {"media_url", "/files/" + std::string(id) + std::to_string(i)}});
    }
    service_.on_json("GET", "/api/conversations/" + std::string(id) + "/messages", 200,
                     {{"messages", messages}});
  }
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", convs}});
  service_.on("POST", "/api/conversations/x/messages", 201, R"({"id": 100, "content": "ok"})");
  service_.on("POST", "/api/conversations/y/messages", 503, "{}");
  service_.fallback(200, "{}");

  auto replies = Replies::make();
  size_t started = 0;
  for (int round = 0; round < 4; ++round) {
    Replies::start(*host_, replies, "sync_all");
    Replies::start(*host_, replies, "send_message", send_args("x", "to x"));
    Replies::start(*host_, replies, "send_message", send_args("y", "to y"));
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(local("download_media", {{"url", "/files/d" + std::to_string(round * 4 + i)}}),
                nullptr);
    }
    started += 3;
  }
  ASSERT_TRUE(replies->wait(started));
  for (const auto& [cmd, o] : replies->all()) EXPECT_TRUE(o.ok) << cmd << ": " << o.value;

  // Whatever waits in the outbox goes through once, with the id it was first sent with.
  std::set<std::string> first_ids;
  for (const auto& post : posts_to("y")) first_ids.insert(post["client_msg_id"]);
  EXPECT_EQ(first_ids.size(), 4u);
  service_.on("POST", "/api/conversations/y/messages", 201, "{}");
  service_.forget();
  ASSERT_TRUE(call("sync_all").ok);
  std::multiset<std::string> delivered;
  for (const auto& post : posts_to("y")) delivered.insert(post["client_msg_id"]);
  EXPECT_EQ(delivered, std::multiset<std::string>(first_ids.begin(), first_ids.end()));
  EXPECT_TRUE(posts_to("x").empty());  // accepted at once: never resent
  EXPECT_TRUE(outbox().empty());
  for (int i = 0; i < 16; ++i) {
    const fs::path file = dir_ / "media-0" / ("d" + std::to_string(i));
    for (int wait = 0; wait < 2000 && !fs::exists(file); ++wait) usleep(10000);
    EXPECT_EQ(slurp(file), "{}") << i;
  }
}

}  // namespace
}  // namespace vorn::sync_testing
