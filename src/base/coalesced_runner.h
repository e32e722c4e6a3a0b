#pragma once

// One background job run on demand, with the asks that arrive meanwhile folded into one more run.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/expected.h"
#include "base/json.h"

namespace vorn {

// Runs `run` on a thread of its own when asked: at most one run at a time, and every ask that
// arrives while a run is under way is folded into one more run after it, which covers them all.
class CoalescedRunner {
 public:
  using Result = Expected<Json>;
  // Told the result of the run that covers the ask, on the runner's thread.
  using After = std::function<void(const Result&)>;

  explicit CoalescedRunner(std::function<Result()> run) : run_(std::move(run)) {}
  // Waits for a run under way; a run still owed does not start, and those waiting for it are
  // told it failed.
  ~CoalescedRunner();
  CoalescedRunner(const CoalescedRunner&) = delete;
  CoalescedRunner& operator=(const CoalescedRunner&) = delete;

  void request(After after = {});
  // What the destructor does, at once: later asks are told "closing" straight away.
  void stop();

 private:
  void work();

  std::function<Result()> run_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool owed_ = false;
  std::vector<After> waiting_;  // for the owed run
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vorn
