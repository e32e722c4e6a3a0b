// vorn-bench-store: local reads and writes on a large user database, opened keyed and in WAL
// mode as the program opens it: 1,000,000 messages across 1,000 conversations, one of which
// holds 10,000. The database is generated once into a temporary folder (or reused from the
// folder given as the second argument, to skip the generation).
//
//   vorn-bench-store [runs] [folder]

#include "store/store.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lock_probe.h"
#include "stats.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;
using bench::Clock;
using bench::measure;
using bench::ms_since;

constexpr int kConversations = 1000;
constexpr int64_t kMessages = 1'000'000;
constexpr int64_t kBigConversation = 10'000;
constexpr const char* kBigId = "conv-0";
constexpr const char* kRareWord = "zanzibarquokka";

const std::vector<std::string> kWords = {"hello", "meeting", "lunch",   "photo",   "tomorrow",
                                         "ok",    "thanks",  "project", "weekend", "call",
                                         "later", "见面",    "好的",    "明天",    "谢谢"};

std::string sentence(std::mt19937& rng, int64_t id) {
  std::string s;
  const int n = 3 + static_cast<int>(rng() % 10);
  for (int i = 0; i < n; ++i) s += kWords[rng() % kWords.size()] + " ";
  if (id % 100'000 == 7) s += kRareWord;  // ten hits in the whole store
  return s;
}

db::MessageRecord message(std::mt19937& rng, int64_t id, std::string conv) {
  db::MessageRecord m;
  m.id = id;
  m.conversation_id = std::move(conv);
  m.sender_id = "u" + std::to_string(rng() % 50);
  m.content = sentence(rng, id);
  m.created_at = "2025-01-01 10:00:00";
  return m;
}

// Messages of the big conversation get ids 1..10,000; the rest are spread over the others.
bool generate(sql::Connection& conn) {
  std::mt19937 rng(42);
  if (!conn.exec("BEGIN")) return false;
  for (int64_t id = 1; id <= kMessages; ++id) {
    const std::string conv =
        id <= kBigConversation ? kBigId : "conv-" + std::to_string(1 + id % (kConversations - 1));
    if (!db::store_message(conn, message(rng, id, conv))) return false;
  }
  for (int c = 0; c < kConversations; ++c) {
    db::ConversationRecord rec;
    rec.id = "conv-" + std::to_string(c);
    rec.name = "Conversation " + std::to_string(c);
    rec.last_message_at = "2025-01-01 10:00:00";
    if (!db::upsert_conversation(conn, rec)) return false;
  }
  return static_cast<bool>(conn.exec("COMMIT"));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc >= 2 ? std::atoi(argv[1]) : 20;
  const bool reuse = argc >= 3;
  const fs::path dir =
      reuse ? fs::path(argv[2])
            : fs::temp_directory_path() / ("vorn-bench-store-" + std::to_string(getpid()));
  fs::create_directories(dir);

  auto opened = db::open_user_database(dir, "1");
  if (!opened) {
    std::fprintf(stderr, "vorn-bench-store: %s\n", opened.error().c_str());
    return 1;
  }
  db::DbState state(std::move(*opened));
  if (db::max_message_id(*state.lock(), kBigId).value_or(0) == 0) {
    const auto start = Clock::now();
    if (!generate(*state.lock())) {
      std::fprintf(stderr, "vorn-bench-store: generating the database failed\n");
      return 1;
    }
    std::printf("generated %lld messages in %.1f s\n", static_cast<long long>(kMessages),
                ms_since(start) / 1000);
  }
  std::printf("database: %.1f MiB\n",
              static_cast<double>(fs::file_size(dir / "vorn-1.db")) / (1024.0 * 1024.0));

  // Warm the cache the way a user does: open the conversation once before measuring.
  (void)db::local_messages(*state.lock(), "conv-5", 100);
  bench::report(
      "local_messages (limit 100, 1,000-message conversation, warm)",
      measure(runs * 10, [&] { (void)db::local_messages(*state.lock(), "conv-5", 100); }));
  bench::report("search_messages (rare word, 1,000,000 messages)",
                measure(std::max(3, runs / 4), [&] {
                  auto hits = db::search_messages(*state.lock(), kRareWord);
                  if (!hits || hits->size() != 10) std::fprintf(stderr, "unexpected hit count\n");
                }));
  bench::report("search_conv_messages (\"lunch\", 10,000-message conversation)", measure(runs, [&] {
                  (void)db::search_conv_messages(*state.lock(), kBigId, "lunch", "text");
                }));

  // The command clears on the handle, a slice per hold of the lock; a probe thread shows how
  // long anything else waited for the store meanwhile.
  std::vector<double> clear_ms, clear_waits;
  std::mt19937 rng(7);
  auto refill = [&] {
    auto conn = state.lock();
    std::vector<db::MessageRecord> all;
    for (int64_t id = 1; id <= kBigConversation; ++id) all.push_back(message(rng, id, kBigId));
    (void)db::store_messages(*conn, all);
  };
  for (int i = 0; i < std::max(3, runs / 4); ++i) {
    refill();
    bench::LockProbe probe(state);
    const auto start = Clock::now();
    const int64_t n = db::clear_conv_history(state, kBigId);
    clear_ms.push_back(ms_since(start));
    clear_waits.push_back(probe.stop());
    if (n != kBigConversation)
      std::fprintf(stderr, "cleared %lld messages\n", static_cast<long long>(n));
  }
  bench::report("clear_conv_history (10,000 messages)", clear_ms);
  bench::report("  longest wait for the store lock meanwhile", clear_waits);

  // A page of fetched messages as the sync stores it, against a commit per message as before.
  constexpr int64_t kPage = 500;
  auto page_of = [&](int64_t first) {
    std::vector<db::MessageRecord> page;
    for (int64_t id = first; id < first + kPage; ++id) page.push_back(message(rng, id, kBigId));
    return page;
  };
  int64_t next_id = kMessages + 1;
  bench::report("500 fetched messages, a commit each", measure(runs, [&] {
                  auto conn = state.lock();
                  for (const auto& m : page_of(next_id)) (void)db::store_message(*conn, m);
                  next_id += kPage;
                }));
  bench::report("500 fetched messages, one transaction (store_messages)", measure(runs, [&] {
                  auto conn = state.lock();
                  (void)db::store_messages(*conn, page_of(next_id));
                  next_id += kPage;
                }));
  (void)db::clear_conv_history(state, kBigId);

  bench::report("1,000 upsert_conversation under one lock hold", measure(runs, [&] {
                  auto conn = state.lock();
                  for (int c = 0; c < kConversations; ++c) {
                    db::ConversationRecord rec;
                    rec.id = "conv-" + std::to_string(c);
                    rec.unread = c % 7;
                    rec.last_message_text = "preview";
                    (void)db::upsert_conversation(*conn, rec);
                  }
                }));
  if (!reuse) fs::remove_all(dir);
  return 0;
}
