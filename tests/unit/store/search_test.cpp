#include <gtest/gtest.h>

#include <random>

#include "base/text.h"
#include "store/store.h"
#include "test_support.h"

namespace vorn::db {
namespace {

using testing::must;
using testing::TempDir;

// The plain statements the indexed answers must agree with, row for row.
constexpr const char* kGlobalLike =
    "SELECT m.id, m.conversation_id, c.name, m.type, m.content, m.created_at FROM messages m "
    "LEFT JOIN conversations c ON c.id = m.conversation_id WHERE m.content LIKE $1 AND "
    "m.recalled_at IS NULL ORDER BY m.id DESC LIMIT 50";
constexpr const char* kConvLike =
    "SELECT id, sender_id, type, content, created_at FROM messages WHERE conversation_id = ?1 AND "
    "recalled_at IS NULL AND burned_at IS NULL AND (?2 = '' OR content LIKE ?2 ESCAPE '!') AND "
    "(?3 = '' OR type = ?3) ORDER BY id DESC LIMIT 200";

Json global_by_scan(sql::Connection& conn, const std::string& q) {
  auto rows = sql::query_rows(
      conn, kGlobalLike,
      [](Row& r) {
        return Json{{"id", r.integer(0)}, {"conv_id", r.text(1)}, {"conv_name", r.opt_text(2)},
                    {"type", r.text(3)},  {"content", r.text(4)}, {"created_at", r.text(5)}};
      },
      "%" + q + "%");
  EXPECT_TRUE(rows.has_value());
  return rows ? *rows : Json();
}

Json conv_by_scan(sql::Connection& conn, const std::string& conv, const std::string& q,
                  const std::string& kind) {
  std::string pattern = "%" + escape_like(q) + "%", type;
  const bool blank = trim(q).empty();
  if (kind == "text" || kind == "all") {
    if (blank) return Json::array();
    type = kind == "text" ? "text" : "";
  } else if (kind == "link") {
    pattern = "%http%", type = "text";
  } else if (kind == "image") {
    pattern.clear(), type = "image";
  } else if (blank) {
    pattern = "%%";
  }
  auto rows = sql::query_rows(
      conn, kConvLike,
      [](Row& r) {
        return Json{{"id", r.integer(0)},
                    {"sender_id", r.text(1)},
                    {"type", r.text(2)},
                    {"content", r.text(3)},
                    {"created_at", r.text(4)}};
      },
      conv, pattern, type);
  EXPECT_TRUE(rows.has_value());
  return rows ? *rows : Json();
}

// Pieces that stress the places where index and LIKE could part: ASCII case, non-ASCII
// letters LIKE does not fold (É/é, the Kelvin sign and long s that Unicode folds to ASCII),
// CJK words of one to three characters, emoji with modifiers, the wildcards and the escape.
const std::vector<std::string> kPieces = {
    "a",    "B",    "c",        "ab", "AB",  "abc", "Hello", "hELLO", "http://x.io",
    "50%",  "500",  "%",        "_",  "!",   "!!",  " ",     "é",     "É",
    "K",    "ſ",    "s",        "k",  "的",  "是",  "你好",  "明天",  "见面吧",
    "麒麟", "🙂", "👍🏽", "😀😀", "x_y", "a%c", "z"};

std::string random_text(std::mt19937& rng, int max_pieces) {
  std::string s;
  const int n = static_cast<int>(rng() % (max_pieces + 1));
  for (int i = 0; i < n; ++i) s += kPieces[rng() % kPieces.size()];
  return s;
}

// A slice of `text` cut at character boundaries, with ASCII case flipped at random.
std::string random_slice(std::mt19937& rng, const std::string& text) {
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
  }
  at.push_back(text.size());
  if (at.size() < 2) return "";
  const size_t from = rng() % (at.size() - 1);
  const size_t len = 1 + rng() % std::min<size_t>(6, at.size() - 1 - from);
  std::string out = text.substr(at[from], at[from + len] - at[from]);
  for (char& c : out) {
    if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2)
      c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                        : std::toupper(c));
  }
  return out;
}

std::string random_query(std::mt19937& rng, const std::vector<std::string>& contents) {
  switch (rng() % 6) {
    case 0:
      return random_text(rng, 2);
    case 1: {  // a wildcard in the middle of a real slice
      std::string s = random_slice(rng, contents[rng() % contents.size()]);
      if (!s.empty()) s.insert(rng() % s.size(), rng() % 2 ? "%" : "_");
      return s;
    }
    default:
      return random_slice(rng, contents[rng() % contents.size()]);
  }
}

void expect_index_in_step(sql::Connection& conn) {
  ASSERT_TRUE(apply_search_queue(conn));
  for (const char* t : {"messages_trigram", "messages_pairs"}) {
    const std::string check =
        std::string("INSERT INTO ") + t + "(" + t + ", rank) VALUES ('integrity-check', 1)";
    EXPECT_TRUE(conn.exec(check)) << t << ": " << conn.error_text();
  }
}

// How much the random corpus test draws. The sanitizer builds run it many times slower (ten
// minutes on a busy two-core machine at full size), so they draw a quarter of the corpus and
// fewer queries from the same generators; the plain build draws it all, with enough matching
// rows in one conversation to reach its answer limit.
struct CorpusSize {
  int first_burst, marks, second_burst, random_queries;
  int64_t min_rows_with_a, min_big_rows_with_a;
};
#ifdef VORN_SANITIZED
constexpr CorpusSize kCorpus{240, 60, 160, 16, 80, 60};
#else
constexpr CorpusSize kCorpus{900, 250, 600, 250, 50, 200};
#endif

class Search : public testing::MemoryStore {
 protected:
  void store(int64_t id, const std::string& conv, const std::string& content,
             const std::string& type = "text") {
    MessageRecord m;
    m.id = id, m.conversation_id = conv, m.sender_id = "u" + std::to_string(id % 3);
    m.type = type, m.content = content, m.created_at = "2025-01-01 10:00:00";
    ASSERT_TRUE(store_message(*conn, m));
  }

  // Every way a message row changes: stored, stored again with marks, edited and burnt
  // locally, cleared with its conversation, and touched by hand (a NULL time, a REPLACE).
  std::vector<std::string> fill(std::mt19937& rng) {
    const std::vector<std::string> convs = {"big", "small", "nameless"};
    for (const char* c : {"big", "small"}) {
      ConversationRecord rec;
      rec.id = c, rec.name = std::string("Conversation ") + c;
      EXPECT_TRUE(upsert_conversation(*conn, rec));
    }
    int64_t id = 0;
    auto burst = [&](int n) {
      for (int i = 0; i < n; ++i) {
        id += 1 + static_cast<int64_t>(rng() % 3);
        const std::string& conv = convs[rng() % 10 < 7 ? 0 : 1 + rng() % 2];
        store(id, conv, random_text(rng, 6), rng() % 8 == 0 ? "image" : "text");
      }
    };
    burst(kCorpus.first_burst);
    for (int i = 0; i < kCorpus.marks; ++i) {
      const int64_t target = 1 + static_cast<int64_t>(rng() % id);
      MessageRecord m;
      m.id = target, m.content = random_text(rng, 4);
      switch (rng() % 6) {
        case 0:
          m.edited_at = "2025-01-02 00:00:00";
          break;
        case 1:
          m.burned_at = "2025-01-02 00:00:00";
          break;
        case 2:
          m.recalled_at = "2025-01-02 00:00:00";
          break;
        case 3:
          EXPECT_TRUE(local_edit(*conn, m.content, target));
          continue;
        case 4:
          EXPECT_TRUE(local_burn(*conn, target));
          continue;
        default:
          EXPECT_TRUE(sql::execute(*conn, "DELETE FROM messages WHERE id = ?1", target));
          continue;
      }
      EXPECT_TRUE(apply_marks(*conn, m));
    }
    clear_conv_history(*conn, "small");
    burst(kCorpus.second_burst);
    EXPECT_TRUE(conn->exec("UPDATE messages SET created_at = NULL WHERE id % 97 = 0"));
    EXPECT_TRUE(conn->exec(
        "INSERT OR REPLACE INTO messages (id, conversation_id, sender_id, content, created_at) "
        "SELECT id, conversation_id, sender_id, 'replaced ' || id, created_at FROM messages "
        "WHERE id % 89 = 0"));

    std::vector<std::string> contents;
    auto all =
        sql::query_rows(*conn, "SELECT content FROM messages", [](Row& r) { return r.text(0); });
    EXPECT_TRUE(all.has_value());
    for (auto& c : *all) contents.push_back(c.get<std::string>());
    return contents;
  }
};

TEST_F(Search, IndexedAnswersEqualTheScansOverARandomCorpus) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_TRUE(conn->exec("DELETE FROM messages; DELETE FROM conversations"));
    std::mt19937 rng(seed);
    const auto contents = fill(rng);
    expect_index_in_step(*conn);

    std::vector<std::string> queries = {
        "",     "%", "_", "__", "!", "!%",   "50%",   "a_c",    "的",   "你好", "麒麟",
        "🙂", "ſ", "K", "é",  "É", "zzzz", "hello", "见面吧", "http", "x_y",  "%%a"};
    for (int i = 0; i < kCorpus.random_queries; ++i) {
      queries.push_back(random_query(rng, contents));
    }

    size_t with_hits = 0;
    for (const auto& q : queries) {
      SCOPED_TRACE("q = \"" + q + "\"");
      const Json expected = global_by_scan(*conn, q);
      with_hits += !expected.empty();
      EXPECT_EQ(*search_messages(*conn, q, SearchPath::Index), expected);
      EXPECT_EQ(*search_messages(*conn, q), expected);
      for (const char* conv : {"big", "small", "nameless"}) {
        for (const char* kind : {"text", "all", "link", "image", "other"}) {
          SCOPED_TRACE(std::string(conv) + " / " + kind);
          const Json want = conv_by_scan(*conn, conv, q, kind);
          EXPECT_EQ(*search_conv_messages(*conn, conv, q, kind, SearchPath::Index), want);
          EXPECT_EQ(*search_conv_messages(*conn, conv, q, kind), want);
        }
      }
    }
    // The comparison means little unless most queries find something, and some hit the limits.
    EXPECT_GT(with_hits, queries.size() * 3 / 4);
    auto count = [&](const char* where) {
      auto n = sql::query_first(*conn, std::string("SELECT count(*) FROM messages WHERE ") + where,
                                [](Row& r) { return r.integer(0); });
      return n && *n ? (*n)->get<int64_t>() : 0;
    };
    EXPECT_GT(count("content LIKE '%a%' AND recalled_at IS NULL"), kCorpus.min_rows_with_a);
    EXPECT_GT(count("conversation_id = 'big' AND content LIKE '%a%' AND recalled_at IS NULL AND "
                    "burned_at IS NULL"),
              kCorpus.min_big_rows_with_a);
  }
}

TEST_F(Search, ShortAndLongWordsFindTheirRowsOnly) {
  store(1, "c", "明天见面");
  store(2, "c", "明白了");
  store(3, "c", "see you TOMORROW 🙂");
  store(4, "c", "tomorrow's plan");
  store(5, "c", "天");
  auto ids = [&](const std::string& q) {
    std::vector<int64_t> out;
    auto hits = search_messages(*conn, q, SearchPath::Index);
    EXPECT_TRUE(hits.has_value());
    if (hits) {
      for (auto& hit : *hits) out.push_back(hit["id"]);
    }
    return out;
  };
  using V = std::vector<int64_t>;
  EXPECT_EQ(ids("明天"), (V{1}));
  EXPECT_EQ(ids("明"), (V{2, 1}));
  EXPECT_EQ(ids("天"), (V{5, 1}));
  EXPECT_EQ(ids("Tomorrow"), (V{4, 3}));
  EXPECT_EQ(ids("W 🙂"), (V{3}));
  EXPECT_EQ(ids("明_见"), (V{1}));
  EXPECT_EQ(ids("nothing"), (V{}));
}

// Runs the upkeep to its end, `rows` at a time; how many slices it took.
int upkeep_to_end(sql::Connection& conn, int64_t rows) {
  int slices = 0;
  for (;;) {
    auto more = upkeep_slice(conn, rows);
    EXPECT_TRUE(more.has_value()) << (more ? "" : more.error());
    ++slices;
    if (!more || !*more || slices > 1000) return slices;
  }
}

void expect_searches_agree(sql::Connection& conn, const std::vector<std::string>& queries,
                           SearchPath path) {
  for (const auto& q : queries) {
    SCOPED_TRACE("q = \"" + q + "\"");
    auto hits = search_messages(conn, q, path);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    EXPECT_EQ(*hits, global_by_scan(conn, q));
    auto in_conv = search_conv_messages(conn, "c", q, "all", path);
    ASSERT_TRUE(in_conv.has_value()) << in_conv.error();
    EXPECT_EQ(*in_conv, conv_by_scan(conn, "c", q, "all"));
  }
}

// A file whose indexes were never built: the opening leaves the build to the upkeep, searches
// scan meanwhile with the same answers, rows written on either side of where the build stands
// are all in the finished indexes, and a build cut short goes on where it stood.
TEST(SearchIndexBuild, OlderFilesAreIndexedBySlicesWhileSearchesScan) {
  TempDir tmp;
  constexpr int64_t kRows = 6'000;  // ids 2, 4, ... 12,000
  {
    auto conn = must(open_user_database(tmp.path(), "9"));
    ASSERT_TRUE(conn->exec(
        "DROP TRIGGER messages_search_insert; DROP TRIGGER messages_search_delete;"
        "DROP TRIGGER messages_search_update; DROP TABLE messages_trigram;"
        "DROP TABLE messages_pairs; DROP TABLE messages_search_queue; PRAGMA user_version = 0;"));
    std::vector<MessageRecord> all;
    for (int64_t id = 2; id <= 2 * kRows; id += 2) {
      MessageRecord m;
      m.id = id, m.conversation_id = "c", m.sender_id = "u", m.created_at = "t";
      m.content = id % 20 == 0 ? "needle " + std::to_string(id) : "hay 干草";
      all.push_back(m);
    }
    ASSERT_TRUE(store_messages(*conn, all));
  }
  const std::vector<std::string> queries = {"needle",  "干草", "low", "edited",
                                            "changed", "gone", "high"};
  ::testing::internal::CaptureStderr();
  {
    auto conn = must(open_user_database(tmp.path(), "9"));
    EXPECT_FALSE(search_index_ready(*conn));
    expect_searches_agree(*conn, queries, SearchPath::Auto);
    EXPECT_FALSE(search_messages(*conn, "needle", SearchPath::Index).has_value());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(upkeep_slice(*conn, 500).value_or(false));
    // Ids up to 5,000 are in; the changes fall on both sides.
    auto put = [&](int64_t id, const std::string& content) {
      MessageRecord m;
      m.id = id, m.conversation_id = "c", m.sender_id = "u", m.created_at = "t",
      m.content = content;
      ASSERT_TRUE(store_message(*conn, m));
    };
    put(3, "needle low");
    put(12'001, "needle high");
    for (int64_t id : {40, 8'000})
      ASSERT_TRUE(local_edit(*conn, "changed " + std::to_string(id), id));
    ASSERT_TRUE(local_edit(*conn, "needle edited", 42));
    for (int64_t id : {60, 7'000}) {
      ASSERT_TRUE(local_edit(*conn, "gone", id));
      ASSERT_TRUE(sql::execute(*conn, "DELETE FROM messages WHERE id = ?1", id));
    }
    expect_searches_agree(*conn, queries, SearchPath::Auto);
  }
  // Reopened half way: the rest, not the whole, is built.
  auto conn = must(open_user_database(tmp.path(), "9"));
  EXPECT_FALSE(search_index_ready(*conn));
  EXPECT_LE(upkeep_to_end(*conn, 500), 10);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("store: building the search index over 6000 messages"), std::string::npos)
      << log;
  EXPECT_NE(log.find("store: search index 3000/6000"), std::string::npos) << log;
  EXPECT_NE(log.find("store: search index complete"), std::string::npos) << log;
  ASSERT_TRUE(search_index_ready(*conn));
  expect_index_in_step(*conn);
  expect_searches_agree(*conn, queries, SearchPath::Index);
}

// A large clear queues every deleted row; searches scan rather than take that in under the
// lock, and answer the same, until the upkeep has taken it in a slice at a time.
TEST_F(Search, ALongQueueIsTakenInBySlicesAndSearchesScanMeanwhile) {
  std::vector<MessageRecord> page;
  for (int64_t id = 1; id <= 5'000; ++id) {
    MessageRecord m;
    m.id = id, m.conversation_id = id % 5 == 0 ? "c" : "big", m.sender_id = "u";
    m.created_at = "t", m.content = "word " + std::to_string(id % 7);
    page.push_back(m);
  }
  ASSERT_TRUE(store_messages(*conn, page));
  expect_index_in_step(*conn);
  EXPECT_EQ(clear_conv_history(*conn, "big"), 4'000);
  store(5'001, "c", "word fresh");
  ASSERT_TRUE(local_edit(*conn, "word edited", 10));
  const std::vector<std::string> queries = {"word", "word 3", "fresh", "edited"};
  expect_searches_agree(*conn, queries, SearchPath::Auto);
  auto queued = [&] {
    auto n = sql::query_first(*conn, "SELECT count(*) FROM messages_search_queue",
                              [](Row& r) { return r.integer(0); });
    return n && *n ? (*n)->get<int64_t>() : -1;
  };
  EXPECT_GT(queued(), 2'000);  // the searches above did not take it in
  upkeep_to_end(*conn, 700);
  EXPECT_EQ(queued(), 0);
  expect_index_in_step(*conn);
  expect_searches_agree(*conn, queries, SearchPath::Index);
}

TEST(SearchIndexBuild, AFailedBuildKeepsTheMessagesAndSearchStillAnswers) {
  TempDir tmp;
  {
    auto conn = must(open_user_database(tmp.path(), "3"));
    MessageRecord m;
    m.id = 1, m.conversation_id = "c", m.sender_id = "u", m.content = "kept", m.created_at = "t";
    ASSERT_TRUE(store_message(*conn, m));
    // Something in the way of the build: a view under the index's name cannot be dropped as a
    // table, so the build fails half way and must roll back.
    ASSERT_TRUE(conn->exec(
        "DROP TRIGGER messages_search_insert; DROP TRIGGER messages_search_delete;"
        "DROP TRIGGER messages_search_update; DROP TABLE messages_trigram;"
        "DROP TABLE messages_pairs; DROP TABLE messages_search_queue; PRAGMA user_version = 0;"
        "CREATE VIEW messages_pairs AS SELECT 1"));
  }
  ::testing::internal::CaptureStderr();
  auto conn = must(open_user_database(tmp.path(), "3"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("store: search index not built"),
            std::string::npos);
  auto hits = search_messages(*conn, "kep");
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0]["content"], "kept");
  auto version =
      sql::query_first(*conn, "PRAGMA user_version", [](Row& r) { return r.integer(0); });
  EXPECT_EQ(**version, 0);
}

}  // namespace
}  // namespace vorn::db
