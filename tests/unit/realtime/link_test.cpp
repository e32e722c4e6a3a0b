// The real-time link's parts that need no connection: the reading of pushed frames and the
// coalescing of the syncs they ask for.

#include "realtime/link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "realtime/frames.h"

namespace vorn::realtime {
namespace {

TEST(FrameReading, TypingAndNoticesPassEverythingElseAsksForASync) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string frame;
    const char* kind;                                // "typing", "notice" or "sync"
    Json data;                                       // the event's payload
    std::optional<std::string> conv = std::nullopt;  // the conversation a sync fetches first
  } cases[] = {
      {R"({"type":"typing","data":{"conversation_id":"c","user_id":"u"}})", "typing",
       Json{{"conversation_id", "c"}, {"user_id", "u"}}},
      {R"({"type":"typing"})", "typing", nullptr},
      {R"({"type":"admin_notice","data":{"title":"","text":"x"}})", "notice",
       Json{{"title", ""}, {"text", "x"}}},
      // Mentions a known type, but has another one: a sync.
      {R"({"type":"message_new","data":{"note":"typing"}})", "sync", nullptr},
      {R"({"type":"friend_request"})", "sync", nullptr},
      {R"({"type":"conversation_updated","data":{"conversation_id":"7"}})", "sync", nullptr, "7"},
      {R"({"type":"message_new","data":{"conversation_id":""}})", "sync", nullptr},
      {R"({"type":"message_new","data":{"conversation_id":7}})", "sync", nullptr},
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
      EXPECT_EQ(std::get<SyncNeeded>(action).conversation_id, c.conv) << shown;
    }
  }
}

TEST(FrameReading, MessageChangesAndRemovalsAreReadOnce) {
  using Kind = MessageMark::Kind;
  struct Case {
    std::string frame;
    bool removed;
    std::optional<Kind> kind;
    int64_t id = 0;
    std::string content = "";
    std::optional<std::string> edited_at = std::nullopt;
  } cases[] = {
      {R"({"type":"message_recalled","data":{"conversation_id":"1","message_id":4}})", false,
       Kind::Recalled, 4},
      {R"({"type":"message_burned","data":{"message_id":5}})", false, Kind::Burned, 5},
      {R"({"type":"message_edited","data":{"message":{"id":6,"content":"new",)"
       R"("edited_at":"2026-01-01T00:00:00Z"}}})",
       false, Kind::Edited, 6, "new", "2026-01-01T00:00:00Z"},
      {R"({"type":"message_edited","data":{"message":{"id":6,"content":"new"}}})", false,
       Kind::Edited, 6, "new"},
      // Missing or mistyped members carry no mark, but still ask for a sync.
      {R"({"type":"message_edited","data":{"message":{"id":6}}})", false, std::nullopt},
      {R"({"type":"message_burned","data":{"message_id":"5"}})", false, std::nullopt},
      {R"({"type":"message_recalled","data":{"message_id":18446744073709551615}})", false,
       std::nullopt},
      {R"({"type":"conversation_removed","data":{"conversation_id":"x1","message_id":3}})", true,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto action = classify_frame(c.frame);
    ASSERT_TRUE(std::holds_alternative<SyncNeeded>(action)) << c.frame;
    const auto& sync = std::get<SyncNeeded>(action);
    EXPECT_EQ(sync.removed, c.removed) << c.frame;
    ASSERT_EQ(sync.mark.has_value(), c.kind.has_value()) << c.frame;
    if (!sync.mark) continue;
    EXPECT_EQ(sync.mark->kind, *c.kind) << c.frame;
    EXPECT_EQ(sync.mark->id, c.id) << c.frame;
    EXPECT_EQ(sync.mark->content, c.content) << c.frame;
    EXPECT_EQ(sync.mark->edited_at, c.edited_at) << c.frame;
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
    const auto action = classify_frame(c.frame);
    const auto* sync = std::get_if<SyncNeeded>(&action);
    const bool page = sync != nullptr && sync->page.has_value();
    ASSERT_EQ(page, c.event != nullptr) << c.frame;
    if (!page) continue;
    EXPECT_STREQ(sync->page->event, c.event) << c.frame;
    EXPECT_EQ(sync->page->data, c.data) << c.frame;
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
