// The runner that folds the asks made during a run into one more run.

#include "base/coalesced_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorn {
namespace {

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

}  // namespace
}  // namespace vorn
