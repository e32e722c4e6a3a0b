// The real-time link's parts that need no connection: the reading of pushed frames and the
// coalescing of the syncs they ask for.

#include "realtime/link.h"

#include <gtest/gtest.h>

#include <map>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "realtime/frames.h"

namespace vorn::realtime {
namespace {

TEST(FrameReading, TypingAndNoticesPassEverythingElseAsksForASync) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string frame;
    const char* kind;  // "typing", "notice" or "sync"
    Json data;         // the event's payload
    bool change = false;
  } cases[] = {
      {R"({"type":"typing","data":{"conversation_id":"c","user_id":"u"}})", "typing",
       Json{{"conversation_id", "c"}, {"user_id", "u"}}},
      {R"({"type":"typing"})", "typing", nullptr},
      {R"({"type":"admin_notice","data":{"title":"","text":"x"}})", "notice",
       Json{{"title", ""}, {"text", "x"}}},
      // Mentions a known type, but has another one: a sync.
      {R"({"type":"message_new","data":{"note":"typing"}})", "sync", nullptr, true},
      {R"({"type":"friend_request"})", "sync", nullptr},
      {R"({"type":"conversation_updated","data":{"conversation_id":"7"}})", "sync", nullptr, true},
      {"not json, mentions typing", "sync", nullptr},
      // Nested past the limit: malformed, so a sync, and nothing of it is kept.
      {R"({"type":"typing","data":)" + deep + "}", "sync", nullptr},
      {R"({"type":"message_edited","data":)" + deep + "}", "sync", nullptr},
  };
  for (const auto& c : cases) {
    const auto action = classify_frame(c.frame);
    const std::string shown = c.frame.substr(0, 60);
    if (std::string(c.kind) == "typing") {
      ASSERT_TRUE(std::holds_alternative<PeerTyping>(action)) << shown;
      EXPECT_EQ(std::get<PeerTyping>(action).data, c.data) << shown;
    } else if (std::string(c.kind) == "notice") {
      ASSERT_TRUE(std::holds_alternative<AdminNotice>(action)) << shown;
      const auto& notice = std::get<AdminNotice>(action);
      EXPECT_EQ(notice.data, c.data);
      EXPECT_EQ(notice.title, "Vorn");
      EXPECT_EQ(notice.body, "x");
    } else {
      ASSERT_TRUE(std::holds_alternative<SyncNeeded>(action)) << shown;
      EXPECT_EQ(std::get<SyncNeeded>(action).change.has_value(), c.change) << shown;
    }
  }
}

TEST(FrameReading, PollAndNotificationChangesGoToThePageAndStillAskForASync) {
  struct Case {
    std::string frame;
    const char* event;  // nullptr: nothing for the page
    Json data;
  } cases[] = {
      {R"({"type":"poll_updated","data":{"conversation_id":"7","poll_id":3}})", "poll-updated",
       Json{{"conversation_id", "7"}, {"poll_id", 3}}},
      {R"({"type":"notification_new","data":{"id":12}})", "notification-new", Json{{"id", 12}}},
      {R"({"type":"notification_new"})", "notification-new", nullptr},
      // Mentions the type only inside another frame, or is not JSON: nothing.
      {R"({"type":"message_new","data":{"content":"poll_updated"}})", nullptr, nullptr},
      {"notification_new but not json", nullptr, nullptr},
      {R"({"type":"typing","data":{"conversation_id":"c"}})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto page = page_event_of(c.frame);
    ASSERT_EQ(page.has_value(), c.event != nullptr) << c.frame;
    if (!page) continue;
    EXPECT_STREQ(page->event, c.event) << c.frame;
    EXPECT_EQ(page->data, c.data) << c.frame;
    EXPECT_TRUE(std::holds_alternative<SyncNeeded>(classify_frame(c.frame))) << c.frame;
  }
}

// A run that waits until released, so asks can be made while it is under way.
struct GatedRun {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int finished = 0;
  bool open = false;

  void operator()() {
    std::unique_lock lock(mu);
    ++started;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    ++finished;
    cv.notify_all();
  }
  bool wait(int& counter, int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= n; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(SyncCoalescing, AsksDuringARunAreFoldedIntoOneMoreRunWhoseResultEachIsTold) {
  GatedRun gate;
  std::atomic<int> run_no{0};
  CoalescedRunner runner([&] {
    const int n = ++run_no;
    gate();
    return CoalescedRunner::Result(Json(n));
  });
  // Each ask is told the number of the run that covered it.
  std::mutex mu;
  std::map<int, int> told;
  auto count = [&](const CoalescedRunner::Result& r) {
    std::lock_guard lock(mu);
    ++told[r ? r->get<int>() : -1];
  };
  runner.request(count);
  ASSERT_TRUE(gate.wait(gate.started, 1));
  for (int i = 0; i < 10000; ++i) runner.request(count);
  gate.release();
  ASSERT_TRUE(gate.wait(gate.finished, 2));
  // Give a wrongly queued third run the chance to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(gate.mu);
    EXPECT_EQ(gate.started, 2);
    EXPECT_EQ(gate.finished, 2);
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(told, (std::map<int, int>{{1, 1}, {2, 10000}}));
}

TEST(SyncCoalescing, AnAskStillOwedWhenTheRunnerGoesIsToldItFailed) {
  GatedRun gate;
  std::atomic<int> failed{0};
  {
    CoalescedRunner runner([&gate] {
      gate();
      return CoalescedRunner::Result(Json());
    });
    runner.request();
    ASSERT_TRUE(gate.wait(gate.started, 1));
    runner.request([&failed](const CoalescedRunner::Result& r) { failed += !r; });
    gate.release();  // the run under way ends; the owed one never starts
  }
  EXPECT_LE(gate.started, 2);
  EXPECT_EQ(failed.load() + (gate.started - 1), 1);
}

TEST(SyncCoalescing, AnAskAfterARunEndedStartsAnother) {
  std::atomic<int> runs{0};
  CoalescedRunner runner([&runs] {
    ++runs;
    return CoalescedRunner::Result(Json());
  });
  for (int expected = 1; expected <= 3; ++expected) {
    runner.request();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (runs.load() < expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(runs.load(), expected);
  }
}

// A lookup that hangs until the test lets it go, as a resolver with an unreachable DNS server.
struct HangingLookup {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  bool finished = false;

  Lookup lookup() {
    return [this](const std::string&, const std::string&) {
      std::unique_lock lock(mu);
      cv.wait(lock, [this] { return released; });
      finished = true;
      cv.notify_all();
      return std::vector<boost::asio::ip::tcp::endpoint>{
          {boost::asio::ip::make_address("127.0.0.1"), 1}};
    };
  }
  bool is_finished() {
    std::lock_guard lock(mu);
    return finished;
  }
  // Lets it finish, and waits for that: it must not outlive the test.
  void release() {
    std::unique_lock lock(mu);
    released = true;
    cv.notify_all();
    cv.wait(lock, [this] { return finished; });
  }
};

TEST(NameResolution, GivesUpOnAHangingLookupAtItsDeadlineOrWhenCut) {
  using namespace std::chrono_literals;
  const auto never = [] { return false; };
  const auto found = resolve_within(
      [](const std::string& host, const std::string& port) {
        EXPECT_EQ(host + ":" + port, "svc.example:8443");
        return std::vector<boost::asio::ip::tcp::endpoint>{
            {boost::asio::ip::make_address("10.0.0.7"), 8443}};
      },
      "svc.example", "8443", 60s, never);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().address().to_string(), "10.0.0.7");
  EXPECT_FALSE(
      resolve_within([](auto&, auto&) { return std::vector<boost::asio::ip::tcp::endpoint>{}; },
                     "nowhere.example", "80", 60s, never));

  // Both answers come back while the lookup still hangs.
  HangingLookup at_deadline;
  EXPECT_FALSE(resolve_within(at_deadline.lookup(), "h", "80", 200ms, never));
  EXPECT_FALSE(at_deadline.is_finished());
  at_deadline.release();

  HangingLookup when_cut;
  std::atomic<bool> cut{false};
  std::thread cutter([&cut] {
    std::this_thread::sleep_for(100ms);
    cut = true;
  });
  EXPECT_FALSE(resolve_within(when_cut.lookup(), "h", "80", std::chrono::hours(1),
                              [&cut] { return cut.load(); }));
  EXPECT_FALSE(when_cut.is_finished());
  cutter.join();
  when_cut.release();
}

}  // namespace
}  // namespace vorn::realtime
