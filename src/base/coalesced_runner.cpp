#include "base/coalesced_runner.h"

namespace vorn {

CoalescedRunner::~CoalescedRunner() { stop(); }

void CoalescedRunner::stop() {
  std::vector<After> unanswered;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mu_);
    unanswered = std::move(waiting_);
  }
  const Result closing = fail("closing");
  for (auto& after : unanswered) {
    if (after) after(closing);
  }
}

void CoalescedRunner::request(After after) {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      owed_ = true;
      waiting_.push_back(std::move(after));
      if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
      cv_.notify_all();
      return;
    }
  }
  if (after) after(fail("closing"));
}

void CoalescedRunner::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return owed_ || stopping_; });
    if (stopping_) return;
    // Taken before the run starts: an ask arriving during the run owes one more.
    owed_ = false;
    std::vector<After> covered = std::move(waiting_);
    waiting_.clear();
    lock.unlock();
    const Result result = run_();
    for (auto& after : covered) {
      if (after) after(result);
    }
    lock.lock();
  }
}

}  // namespace vorn
