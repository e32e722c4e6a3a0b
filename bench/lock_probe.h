#pragma once

// How long others wait for the store's lock while some work runs: a thread takes the lock
// again and again and keeps the longest wait. Work that holds the lock in short slices shows
// short waits however long it runs as a whole.

#include <atomic>
#include <thread>

#include "stats.h"
#include "store/store.h"

namespace vorn::bench {

class LockProbe {
 public:
  explicit LockProbe(db::DbState& state)
      : thread_([this, &state] {
          while (!stop_) {
            const auto start = Clock::now();
            { auto held = state.lock(); }
            const double waited = ms_since(start);
            if (waited > longest_) longest_ = waited;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~LockProbe() { stop(); }
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;

  // Stops the probe; the longest wait it saw, in milliseconds.
  double stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return longest_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::thread thread_;
};

}  // namespace vorn::bench
