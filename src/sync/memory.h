#pragma once

// What the sync engine carries from one run to the next, for one host. Nothing here is needed
// for a correct store: a host that starts with none of it fetches everything on its first run.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vorn::sync {

struct Memory {
  using Clock = std::chrono::steady_clock;

  std::mutex mu;
  // The signed-in user the rest belongs to; another user starts from nothing.
  std::string user;
  // Runs since the last one that fetched everything, and when that one started.
  int64_t runs_since_full = 0;
  std::optional<Clock::time_point> last_full;
  // A run that was to fetch everything but failed before it could: the next one does.
  bool full_owed = false;
  // Conversations named by pushed frames since the last run began: fetched first.
  std::set<std::string> pushed;
  // Conversations whose messages or members could not be read: fetched again whatever their
  // list entry says, or a change the store already shows would never be fetched. Each carries
  // a mark that changes whenever it is owed anew, so a run clears only what it started with.
  std::map<std::string, uint64_t> owed;
  uint64_t owed_marks = 0;
  // When each conversation's members were last read.
  std::map<std::string, Clock::time_point> members_read;

  // Outbox resends that failed without a word about the message (no answer, 5xx, 401, 408,
  // 429): how many in a row, and when the next may go; only for the session they were for.
  uint64_t resend_store = 0;
  int resend_failures = 0;
  std::optional<Clock::time_point> resend_after;
};

}  // namespace vorn::sync
