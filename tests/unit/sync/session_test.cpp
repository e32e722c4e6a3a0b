// One store per session: switching users under running work, sends kept before anything waits,
// and the outbox through an outage. The suites cross threads and run under ThreadSanitizer too.

#include <set>
#include <thread>

#include "realtime/link.h"
#include "sync/engine.h"
#include "sync/operations.h"
#include "sync/readers.h"
#include "sync_fake_service.h"

namespace vorn::sync_testing {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<db::Connection> memory_store(uint64_t session) {
  auto conn = sql::Connection::open(":memory:");
  EXPECT_TRUE(conn.has_value());
  EXPECT_TRUE(db::apply_schema(**conn));
  EXPECT_TRUE(db::kv_set(**conn, "session", std::to_string(session)));
  return std::move(*conn);
}

// One thread swaps sessions while another locks the session in use and a third writes through
// handles it took earlier: no lock ever sees a closed connection, and a handle writes into its
// own session or nowhere. AddressSanitizer and ThreadSanitizer watch the swaps.
TEST(SyncStoreSwitch, LockAndHandlesAgainstReplace) {
  db::DbState state(memory_store(1));
  std::atomic<bool> stop{false};
  std::thread replacer([&] {
    for (uint64_t session = 2; session < 300; ++session) state.replace(memory_store(session));
    stop = true;
  });
  std::thread locker([&] {
    while (!stop) {
      auto conn = state.lock();
      ASSERT_TRUE(static_cast<bool>(conn));
      EXPECT_TRUE(db::kv_get(*conn, "session").has_value());
    }
  });
  std::thread writer([&] {
    while (!stop) {
      const db::StoreRef store = state.current();
      std::this_thread::yield();
      for (int i = 0; i < 3; ++i) {
        auto conn = store->lock();
        if (!conn) break;
        EXPECT_EQ(db::kv_get(*conn, "session"), std::to_string(store->generation()));
        EXPECT_TRUE(db::kv_set(*conn, "written", "x"));
      }
    }
  });
  replacer.join();
  locker.join();
  writer.join();
  EXPECT_EQ(state.current()->generation(), 299u);

  // A handle taken before a switch yields nothing after it; the session in use stays reachable.
  const db::StoreRef before = state.current();
  state.replace(memory_store(300));
  EXPECT_FALSE(static_cast<bool>(before->lock()));
  EXPECT_FALSE(before->current());
  EXPECT_EQ(db::kv_get(*state.current()->lock(), "session"), "300");
  EXPECT_EQ(db::kv_get(*state.lock(), "session"), "300");
}

// Replies of commands started without waiting for them; shared with the callbacks.
struct Replies {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Outcome> got;

  // Shared with the callback, so a reply after a failed test's early return finds it still.
  static Host::Done collect(const std::shared_ptr<Replies>& replies) {
    return [replies](Outcome o) {
      std::lock_guard lock(replies->mu);
      replies->got.push_back(std::move(o));
      replies->cv.notify_all();
    };
  }
  bool wait(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 60s, [&] { return got.size() >= n; });
  }
};

class SyncSessionTest : public HostTest {
 protected:
  void use(const std::string& uid) {
    Outcome o = call("use_user", {{"uid", uid}});
    ASSERT_TRUE(o.ok) << o.value;
  }
  std::vector<db::OutboxRow> outbox() {
    auto rows = db::outbox_list_all(*host_->db().lock());
    EXPECT_TRUE(rows.has_value());
    return rows ? *rows : std::vector<db::OutboxRow>{};
  }
  // Everything of a store the late answers below could reach.
  Json snapshot() {
    return {{"conversations", local("local_conversations")},
            {"messages", local("local_messages", {{"convId", "c"}})},
            {"friends", local("local_friends")},
            {"outbox", static_cast<int64_t>(outbox().size())}};
  }
};

// The answer of each kind of work arrives after the user has changed: it is dropped, and the
// new user's store is left as it was. B's store holds an outbox row with the same row id as A's
// and a conversation of the same id, which late writes used to hit.
TEST_F(SyncSessionTest, LateAnswersAfterAUserSwitchLeaveTheNewStoreUntouched) {
  const Json kConversations = {
      {"conversations", {{{"id", "c"}, {"last_message_at", "t9"}, {"unread", 3}}}}};
  const Json kMessages = {{"messages", {{{"id", 5}, {"sender_id", "x"}, {"content", "late"}}}}};
  struct Case {
    const char* name;
    const char* held;  // the request the gate holds until B is signed in
    bool queue_first;  // A has a queued message before the work starts
    const char* command;
    size_t a_kept;  // rows in A's outbox afterwards
  } cases[] = {
      {"send", "POST /api/conversations/c/messages", false, "send_message", 1},
      {"sync", "GET /api/conversations", false, "sync_all", 0},
      {"outbox flush", "POST /api/conversations/c/messages", true, "sync_all", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    host_.reset();
    platform_ = std::make_unique<RecordingPlatform>(dir.path());
    host_ = std::make_unique<Host>(*platform_,
                                   HostOptions{service_.origin(), "", std::nullopt, std::nullopt});
    host_->setup();
    use("a");
    sign_in("tok-a", "a");
    if (c.queue_first) {
      service_.on("POST", "/api/conversations/c/messages", 503, "{}");
      ASSERT_TRUE(call("send_message", {{"convId", "c"}, {"content", "queued"}}).ok);
    }
    service_.on("POST", "/api/conversations/c/messages", 201,
                R"({"id": 5, "sender_id": "a", "content": "late", "created_at": "t9"})");
    service_.on_json("GET", "/api/conversations", 200, kConversations);
    service_.on_json("GET", "/api/conversations/c/messages", 200, kMessages);
    service_.on_json("GET", "/api/friends", 200, {{"friends", {{{"id", "f"}}}}});
    service_.fallback(200, "{}");
    auto gate = std::make_shared<Gate>();
    const std::string held = c.held;
    service_.on_arrival([gate, held](const SeenRequest& r) {
      if (r.method + " " + r.target == held && gate->arrived() == 0) gate->pass();
    });

    auto replies = std::make_shared<Replies>();
    host_->invoke(c.command, {{"convId", "c"}, {"content", "hi"}}, Replies::collect(replies));
    ASSERT_TRUE(gate->wait_arrivals(1));
    use("b");
    sign_in("tok-b", "b");
    {
      auto conn = host_->db().lock();
      ASSERT_TRUE(db::outbox_add(*conn, {"c", "b's", "text", {}, {}, "t0", "b-1"}));
      db::ConversationRecord same_id;
      same_id.id = "c";
      same_id.last_message_text = "b's";
      ASSERT_TRUE(db::upsert_conversation(*conn, same_id));
    }
    const Json before = snapshot();
    gate->open();
    ASSERT_TRUE(replies->wait(1));
    service_.on_arrival(nullptr);
    EXPECT_EQ(snapshot(), before);

    // Nothing of the late answer in A's store either; a message stays kept there, to go out with
    // A's next sync (answered by the service from the copy it already has).
    use("a");
    EXPECT_EQ(outbox().size(), c.a_kept);
    EXPECT_EQ(local("local_conversations"), Json::array());
    host_.reset();
  }
}

// Through an outage the burn flag and the client message id go with every resend, and only an
// answer that refuses the message uses up an attempt; a failure of any other kind also stops the
// flush, so later rows never overtake the one that failed.
TEST_F(SyncSessionTest, OutboxThroughAnOutageKeepsTheBurnFlagAndCountsOnlyRefusals) {
  sign_in();
  service_.on("POST", "/api/conversations/c/messages", 503, "{}");
  Outcome first = call("send_message", {{"convId", "c"},
                                        {"content", "secret"},
                                        {"kind", "image"},
                                        {"mediaUrl", "/files/s.png"},
                                        {"replyTo", 4},
                                        {"burn", true}});
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value["burnAfterReading"], true);
  service_.on("POST", "/api/conversations/d/messages", 503, "{}");
  ASSERT_TRUE(call("send_message", {{"convId", "d"}, {"content", "later"}}).ok);
  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 2u);
  const Json first_body = sent[0].json();
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  service_.on("POST", "/api/conversations/d/messages", 201, "{}");

  struct Step {
    int status;  // 0: the connection drops mid-answer
    int64_t attempts;
    bool second_sent;
  } steps[] = {
      {503, 0, false}, {500, 0, false}, {0, 0, false},  {401, 0, false},
      {408, 0, false}, {429, 0, false}, {400, 1, true}, {422, 2, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.status);
    if (s.status == 0) {
      service_.drop("POST", "/api/conversations/c/messages");
    } else {
      service_.on("POST", "/api/conversations/c/messages", s.status, R"({"error":"x"})");
    }
    service_.forget();
    ASSERT_TRUE(call("sync_all").ok);
    auto seen = service_.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].json(), first_body);  // the same body each time, burn flag included
    const auto rows = outbox();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].attempts, s.attempts);
    EXPECT_TRUE(rows[0].burn);
    EXPECT_EQ(seen.size() > 1 && seen[1].target == "/api/conversations/d/messages", s.second_sent);
    if (s.second_sent) {
      EXPECT_EQ(rows.size(), 1u);
    }
  }
  EXPECT_EQ(first_body["burn_after_reading"], true);
  EXPECT_EQ(first_body["reply_to_message_id"], 4);
  Json pending = local("local_messages", {{"convId", "c"}});
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["burnAfterReading"], true);
}

// After a failure that did not refuse the message the outbox waits (the delay lives in memory,
// so a new start tries at once); after logout nothing is resent at all.
TEST_F(SyncSessionTest, ResendsWaitAfterAnOutageAndStopAtLogout) {
  HostOptions options{service_.origin(), "", std::nullopt, std::nullopt};
  options.outbox_retry_first = 1h;
  auto restart = [&] {
    host_.reset();
    host_ = std::make_unique<Host>(*platform_, options);
    host_->setup();
  };
  restart();
  sign_in();
  service_.on("POST", "/api/conversations/c/messages", 503, "{}");
  service_.on_json("GET", "/api/conversations", 200, {{"conversations", Json::array()}});
  ASSERT_TRUE(call("send_message", {{"convId", "c"}, {"content", "hi"}}).ok);
  auto resends = [&] {
    service_.forget();
    EXPECT_TRUE(call("sync_all").ok);
    size_t n = 0;
    for (const auto& t : service_.targets()) n += t == "POST /api/conversations/c/messages";
    return n;
  };
  EXPECT_EQ(resends(), 1u);  // fails: the next waits an hour
  EXPECT_EQ(resends(), 0u);
  restart();
  EXPECT_EQ(resends(), 1u);

  restart();
  ASSERT_EQ(local("logout"), nullptr);
  service_.forget();
  EXPECT_EQ(call("sync_all").value, sync::kNotSignedIn);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(outbox().at(0).attempts, 0);
}

// A loop that has been retired emits nothing, whatever answer reaches it late.
TEST_F(SyncSessionTest, ARetiredLoopEmitsNothing) {
  int expired = 0;
  realtime::RealtimeLink link({"http://127.0.0.1:1", std::nullopt},
                              [] { return std::optional<std::string>("token"); },
                              {[](const std::string&) {}, [&expired] { ++expired; }});
  link.start();
  const uint64_t retired = link.generation();
  link.stop();
  link.expire_if_current(retired);
  EXPECT_EQ(expired, 0);
  link.start();
  link.expire_if_current(link.generation());
  EXPECT_EQ(expired, 1);
  link.stop();
}

}  // namespace
}  // namespace vorn::sync_testing
