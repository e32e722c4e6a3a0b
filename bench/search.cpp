// vorn-bench-search: message search over 1,000,000 messages, the plain LIKE scan against the
// full-text indexes, on a store opened keyed and in WAL mode as the program opens it. Also the
// price of the indexes: their size, the time to build them for an existing store, and the cost
// of storing a message with and without them.
//
// The store is generated once without the indexes (as an older version left it), then indexed
// the way opening an older file does. A folder given as the second argument keeps the store
// for the next run, which skips both steps.
//
//   vorn-bench-search [runs] [folder]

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
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;
using bench::Clock;
using bench::measure;
using bench::median;
using bench::ms_since;

constexpr int kConversations = 1000;
constexpr int64_t kMessages = 1'000'000;
constexpr int64_t kBigConversation = 10'000;
constexpr const char* kBigId = "conv-0";
constexpr int64_t kInsertBatch = 10'000;  // in one transaction

// Ten hits each in the whole store; the characters of the CJK ones appear nowhere else.
constexpr const char* kRareLatin = "zanzibarquokka";
constexpr const char* kRareCjk = "鹦鹉螺号";
constexpr const char* kRareCjkPair = "麒麟";
// In about half of all messages.
constexpr const char* kCommonChar = "的";
constexpr const char* kNothing = "xylophonequartz";

const std::vector<std::string> kWords = {
    "hello", "meeting", "lunch", "photo", "tomorrow", "ok",     "thanks", "project", "weekend",
    "call",  "later",   "见面",  "好的",  "明天",     "谢谢",   "我的",   "今天",    "开会",
    "晚饭",  "周末",    "电话",  "照片",  "真的",     "没问题", "哈哈",   "👍",       "🙂"};

std::string sentence(std::mt19937& rng, int64_t id) {
  std::string s;
  const int n = 3 + static_cast<int>(rng() % 10);
  for (int i = 0; i < n; ++i) s += kWords[rng() % kWords.size()] + " ";
  if (id % 100'000 == 7) s += kRareLatin;
  if (id % 100'000 == 17) s += kRareCjk;
  if (id % 100'000 == 27) s += kRareCjkPair;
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

std::string conv_of(int64_t id) {
  return id <= kBigConversation ? kBigId : "conv-" + std::to_string(1 + id % (kConversations - 1));
}

constexpr const char* kDropIndex =
    "DROP TRIGGER messages_search_insert; DROP TRIGGER messages_search_delete;"
    "DROP TRIGGER messages_search_update; DROP TABLE messages_trigram; DROP TABLE messages_pairs;"
    "DROP TABLE messages_search_queue;"
    "PRAGMA user_version = 0;";

int64_t scalar(sql::Connection& conn, const std::string& sql) {
  auto v = sql::query_first(conn, sql, [](sql::Row& r) { return r.integer(0); });
  return v && *v ? (*v)->get<int64_t>() : -1;
}

double mib(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

int64_t store_bytes(sql::Connection& conn) {
  return scalar(conn, "PRAGMA page_count") * scalar(conn, "PRAGMA page_size");
}

// Microseconds per stored message: `batch` messages stored one transaction each, as the sync
// stores them, or all in one transaction. Everything stored is taken out again.
std::vector<double> insert_cost(sql::Connection& conn, bool with_index, bool one_transaction,
                                int64_t batch, int runs) {
  std::vector<std::string> triggers;
  if (!with_index) {
    auto rows = sql::query_rows(conn, "SELECT sql FROM sqlite_master WHERE type = 'trigger'",
                                [](sql::Row& r) { return r.text(0); });
    if (rows) {
      for (auto& t : *rows) triggers.push_back(t.get<std::string>());
    }
    (void)conn.exec(
        "DROP TRIGGER messages_search_insert; DROP TRIGGER messages_search_delete;"
        "DROP TRIGGER messages_search_update;");
  }
  std::vector<double> out;
  std::mt19937 rng(99);
  for (int i = 0; i < runs; ++i) {
    if (one_transaction) (void)conn.exec("BEGIN");
    const auto start = Clock::now();
    for (int64_t k = 1; k <= batch; ++k) {
      const int64_t id = kMessages + k;
      (void)db::store_message(conn, message(rng, id, conv_of(id)));
    }
    if (one_transaction) (void)conn.exec("COMMIT");
    out.push_back(ms_since(start) * 1000.0 / static_cast<double>(batch));
    (void)sql::execute(conn, "DELETE FROM messages WHERE id > ?1", kMessages);
    (void)db::apply_search_queue(conn);
  }
  for (const auto& t : triggers) (void)conn.exec(t);
  return out;
}

bool generate(sql::Connection& conn) {
  std::mt19937 rng(42);
  if (!conn.exec("BEGIN")) return false;
  for (int64_t id = 1; id <= kMessages; ++id) {
    if (!db::store_message(conn, message(rng, id, conv_of(id)))) return false;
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

struct Case {
  const char* label;
  const char* q;
  size_t hits;  // expected, to catch a benchmark that measures a wrong answer
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 10;
  const bool reuse = argc >= 3;
  const fs::path dir =
      reuse ? fs::path(argv[2])
            : fs::temp_directory_path() / ("vorn-bench-search-" + std::to_string(getpid()));
  fs::create_directories(dir);

  auto opened = db::open_user_database(dir, "1");
  if (!opened) {
    std::fprintf(stderr, "vorn-bench-search: %s\n", opened.error().c_str());
    return 1;
  }
  db::DbState state(std::move(*opened));
  if (db::max_message_id(*state.lock(), kBigId).value_or(0) == 0) {
    int64_t before = 0;
    {
      auto conn = state.lock();
      if (!conn->exec(kDropIndex)) {
        std::fprintf(stderr, "vorn-bench-search: %s\n", conn->error_text().c_str());
        return 1;
      }
      const auto start = Clock::now();
      if (!generate(*conn)) {
        std::fprintf(stderr, "vorn-bench-search: generating the store failed\n");
        return 1;
      }
      const double gen_ms = ms_since(start);
      (void)conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
      before = store_bytes(*conn);
      std::printf("generated %lld messages without the index in %.1f s (%.1f us per message)\n",
                  static_cast<long long>(kMessages), gen_ms / 1000, gen_ms * 1000 / kMessages);
    }
    // As an opening finds such a store: the build is left to the upkeep worker, a slice per
    // hold of the lock, and a probe thread shows how long anything else waited meanwhile.
    const auto start = Clock::now();
    if (auto st = db::start_search_index(*state.lock()); !st) {
      std::fprintf(stderr, "vorn-bench-search: %s\n", st.error().c_str());
      return 1;
    }
    bench::LockProbe probe(state);
    state.wake_upkeep();
    while (!db::search_index_ready(*state.lock()))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double longest = probe.stop();
    std::printf(
        "index built by the upkeep for the existing store in %.1f s; longest wait for the "
        "store lock meanwhile %.1f ms\n",
        ms_since(start) / 1000, longest);
    auto conn = state.lock();
    (void)conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const int64_t after = store_bytes(*conn);
    std::printf("store without index: %.1f MiB; with index: %.1f MiB (x %.2f)\n", mib(before),
                mib(after), static_cast<double>(after) / static_cast<double>(before));
  }
  {
    auto conn = state.lock();
    const int64_t tri = scalar(*conn, "SELECT sum(length(block)) FROM messages_trigram_data");
    const int64_t pairs = scalar(*conn, "SELECT sum(length(block)) FROM messages_pairs_data");
    const int64_t text = scalar(*conn, "SELECT sum(length(CAST(content AS BLOB))) FROM messages");
    std::printf(
        "index data: trigrams %.1f MiB, characters and pairs %.1f MiB; message text %.1f MiB\n",
        mib(tri), mib(pairs), mib(text));
    for (const bool one_tx : {false, true}) {
      const int64_t batch = one_tx ? kInsertBatch : 500;
      const auto without = insert_cost(*conn, false, one_tx, batch, runs / 2 + 1);
      const auto with = insert_cost(*conn, true, one_tx, batch, runs / 2 + 1);
      std::printf(
          "store_message, %s: median %.1f us per message without the index, %.1f us "
          "with it (x %.2f)\n",
          one_tx ? "10,000 in one transaction" : "one transaction each (as synced)",
          median(without), median(with), median(with) / median(without));
    }
  }

  const std::vector<Case> cases = {
      {"rare Latin word (14 characters)", kRareLatin, 10},
      {"rare CJK word (4 characters)", kRareCjk, 10},
      {"rare CJK word (2 characters)", kRareCjkPair, 10},
      {"common single character", kCommonChar, 50},
      {"word that matches nothing", kNothing, 0},
  };
  for (const auto& c : cases) {
    bool same = true;
    auto scan = db::search_messages(*state.lock(), c.q, db::SearchPath::Scan);
    auto indexed = db::search_messages(*state.lock(), c.q);
    if (!scan || !indexed || *scan != *indexed || indexed->size() != c.hits) {
      std::fprintf(stderr, "%s: the answers differ or have the wrong size\n", c.label);
      same = false;
    }
    const auto like_ms =
        measure(3, [&] { (void)db::search_messages(*state.lock(), c.q, db::SearchPath::Scan); });
    const auto index_ms = measure(runs * 5, [&] { (void)db::search_messages(*state.lock(), c.q); });
    std::printf(
        "search_messages, %s: LIKE scan median %.1f ms, index median %.2f ms (max %.2f), "
        "x %.0f faster%s\n",
        c.label, median(like_ms), median(index_ms),
        *std::max_element(index_ms.begin(), index_ms.end()),
        median(like_ms) / std::max(median(index_ms), 1e-3), same ? "" : " [WRONG ANSWER]");
  }

  for (const char* q : {"lunch", kRareLatin}) {
    const auto like_ms = measure(3, [&] {
      (void)db::search_conv_messages(*state.lock(), kBigId, q, "text", db::SearchPath::Scan);
    });
    const auto auto_ms = measure(
        runs * 5, [&] { (void)db::search_conv_messages(*state.lock(), kBigId, q, "text"); });
    std::printf(
        "search_conv_messages \"%s\", 10,000-message conversation: scan median %.1f ms, "
        "as chosen median %.2f ms\n",
        q, median(like_ms), median(auto_ms));
  }
  if (!reuse) fs::remove_all(dir);
  return 0;
}
