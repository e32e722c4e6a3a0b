// The host on a network that misbehaves: a service that stalls, answers that are too large,
// downloads queued in front of commands, and overlapping syncs and sends on one outbox.

#include <set>

#include "net/http.h"
#include "sync/engine.h"
#include "sync/operations.h"
#include "sync/readers.h"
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
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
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

// `body` in pieces of `piece` bytes, without a length announced.
void chunked(httplib::Response& res, const std::string& body, size_t piece, int status = 200) {
  res.status = status;
  res.set_chunked_content_provider(
      "application/octet-stream", [&body, piece](size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
        } else {
          sink.write(body.data() + offset, std::min(piece, body.size() - offset));
        }
        return true;
      });
}

TEST(HttpClient, AnswersOverTheirLimitFailAndFailingAnswersAreCut) {
  const std::string small(3000, 'x');
  const std::string large(6 * http::kMiB, 'y');
  const std::string error_page(5 * http::kMiB, 'e');
  LocalServer server([&](httplib::Server& s) {
    s.Get("/fixed", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(small, "application/octet-stream");
    });
    s.Get("/chunked",
          [&](const httplib::Request&, httplib::Response& res) { chunked(res, small, 1000); });
    s.Get("/missing", [&](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"error":"gone"})", "application/json");
    });
    s.Get("/large", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(large, "application/octet-stream");
    });
    s.Get("/error-page", [&](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(error_page, "text/html");
    });
    s.Get("/error-page-chunked", [&](const httplib::Request&, httplib::Response& res) {
      chunked(res, error_page, 64 * 1024, 502);
    });
    // Announces one byte more than media may have, and never sends it.
    s.Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(http::kMediaLimits.max_body + 1, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
    });
  });

  const http::Limits tiny{1000ms, 5s, 0s, 3000};
  const http::Limits api = http::kServiceLimits;
  const http::Limits media = http::kMediaLimits;
  struct Case {
    const char* path;
    http::Limits limits;
    bool sink;
    std::optional<long> status;  // nullopt: fails as too large
    uint64_t cap_or_body;        // the limit named in the failure, else the body's size
    size_t sunk;                 // bytes the sink received
  } cases[] = {
      {"/fixed", tiny, false, 200, 3000, 0},
      {"/fixed", {1000ms, 5s, 0s, 2999}, false, std::nullopt, 2999, 0},
      {"/chunked", tiny, false, 200, 3000, 0},
      {"/chunked", {1000ms, 5s, 0s, 2999}, false, std::nullopt, 2999, 0},
      {"/fixed", tiny, true, 200, 0, 3000},
      {"/chunked", {1000ms, 5s, 0s, 2500}, true, std::nullopt, 2500, 2000},
      {"/missing", tiny, true, 404, 16, 0},
      // API answers are held to 4 MiB in memory, whatever limit the request names; a file
      // through a sink to its own.
      {"/large", api, false, std::nullopt, http::kMaxBodyInMemory, 0},
      {"/large", media, false, std::nullopt, http::kMaxBodyInMemory, 0},
      {"/large", media, true, 200, 0, 6 * http::kMiB},
      {"/announced", media, true, std::nullopt, http::kMediaLimits.max_body, 0},
      // A failing answer keeps its status and at most 4 MiB of its body, sink or not.
      {"/error-page", media, true, 500, http::kMaxBodyInMemory, 0},
      {"/error-page-chunked", api, false, 502, http::kMaxBodyInMemory, 0},
      {"/error-page", api, false, 500, 0, 0},  // refused by its announced length
  };
  http::Client client(std::nullopt);
  for (const auto& c : cases) {
    http::Request request;
    request.url = server.origin() + c.path;
    request.limits = c.limits;
    size_t sunk = 0;
    if (c.sink) {
      request.sink = [&sunk](std::string_view chunk) {
        sunk += chunk.size();
        return true;
      };
    }
    auto answer = client.perform(request);
    const std::string label =
        std::string(c.path) + " " + std::to_string(c.limits.max_body) + (c.sink ? " sink" : "");
    if (!c.status) {
      ASSERT_FALSE(answer.has_value()) << label;
      EXPECT_EQ(answer.error(), http::too_large_text(c.cap_or_body)) << label;
    } else {
      ASSERT_TRUE(answer.has_value()) << label << ": " << answer.error();
      EXPECT_EQ(answer->status, *c.status) << label;
      EXPECT_EQ(answer->body.size(), c.cap_or_body) << label;
    }
    EXPECT_EQ(sunk, c.sunk) << label;
  }
  // A sink that cannot keep the body fails the request.
  http::Request refused;
  refused.url = server.origin() + "/fixed";
  refused.sink = [](std::string_view) { return false; };
  EXPECT_FALSE(client.perform(refused).has_value());
}

TEST(HttpClient, ATricklingAnswerEndsAtTheTotalLimit) {
  std::atomic<bool> stop{false};
  LocalServer server([&](httplib::Server& s) {
    s.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(100ms);
        return !stop && sink.write("x", 1);
      });
    });
  });
  http::Client client(std::nullopt);
  http::Request request;
  request.url = server.origin() + "/trickle";
  // Bytes keep moving, so only the total limit can end it.
  request.limits = {1000ms, 1s, 2s, http::kMaxBodyInMemory};
  auto answer = client.perform(request);
  stop = true;
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "no complete answer within 2 s");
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

TEST(HttpClient, RedirectsChangeMethodAndDropTheBearerAsBrowsersDo) {
  FakeService here, there;
  struct Case {
    const char* method;
    int status;
    bool elsewhere;       // the Location is another origin
    const char* arrives;  // the method the last hop sends
    bool body;            // it carries the body (and its content type)
    bool bearer;          // it carries the Authorization header
  } cases[] = {
      {"POST", 307, false, "POST", true, true}, {"PATCH", 308, false, "PATCH", true, true},
      {"POST", 308, true, "POST", true, false}, {"PATCH", 303, false, "GET", false, true},
      {"POST", 303, true, "GET", false, false}, {"POST", 302, false, "GET", false, true},
      {"POST", 301, true, "GET", false, false}, {"PATCH", 302, false, "PATCH", true, true},
      {"GET", 301, true, "GET", false, false},
  };
  http::Client client(std::nullopt);
  int n = 0;
  for (const auto& c : cases) {
    const std::string label =
        std::string(c.method) + " " + std::to_string(c.status) + (c.elsewhere ? " elsewhere" : "");
    const std::string from = "/from/" + std::to_string(++n), to = "/to/" + std::to_string(n);
    FakeService& target = c.elsewhere ? there : here;
    here.redirect(c.method, from, c.status, target.origin() + to);
    target.on(c.arrives, to, 200, "arrived");
    here.forget();
    there.forget();

    http::Request request;
    request.method = c.method;
    request.url = here.origin() + from;
    request.bearer = "secret";
    if (std::string(c.method) != "GET") request.body = Json{{"content", "hi"}};
    request.follow_redirects = true;
    auto answer = client.perform(request);
    ASSERT_TRUE(answer.has_value()) << label << ": " << answer.error();
    EXPECT_EQ(answer->body, "arrived") << label;
    const auto seen = target.requests();
    ASSERT_FALSE(seen.empty()) << label;
    const SeenRequest& last = seen.back();
    EXPECT_EQ(last.method, c.arrives) << label;
    EXPECT_EQ(last.body, c.body ? R"({"content":"hi"})" : "") << label;
    EXPECT_EQ(last.content_type, c.body ? "application/json" : "") << label;
    EXPECT_EQ(last.authorization,
              c.bearer ? std::optional<std::string>("Bearer secret") : std::nullopt)
        << label;
  }

  // Once it left for another origin, the bearer does not come back with a later hop home.
  here.redirect("GET", "/away", 302, there.origin() + "/back");
  there.redirect("GET", "/back", 302, here.origin() + "/home");
  here.on("GET", "/home", 200, "home");
  here.forget();
  http::Request round;
  round.url = here.origin() + "/away";
  round.bearer = "secret";
  round.follow_redirects = true;
  ASSERT_TRUE(client.perform(round).has_value());
  const auto seen = here.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].authorization, "Bearer secret");
  EXPECT_EQ(seen[1].authorization, std::nullopt);
}

TEST(HttpClient, OriginsAreSchemeHostAndPort) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://a.example/f", "https://a.example:443"},
      {"HTTP://A.Example/f?q#x", "http://a.example:80"},
      {"http://a.example:80/f", "http://a.example:80"},
      {"http://a.example:8080", "http://a.example:8080"},
      {"https://user:pw@a.example/f", "https://a.example:443"},
      {"http://[::1]:8091/f", "http://[::1]:8091"},
      {"ftp://a.example/f", std::nullopt},
      {"/relative", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(http::origin_of(c.url), c.origin) << c.url;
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
  EXPECT_TRUE(sync::sync_all(host_->sync()).has_value());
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
    for (int wait = 0; wait < 2000 && !fs::exists(file); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slurp(file), "{}") << i;
  }
}

}  // namespace
}  // namespace vorn::sync_testing
