// Message search: two full-text indexes inside the store narrow the candidates, and the LIKE
// statements decide. Trigrams serve any pattern holding a literal run of three or more
// characters; a second index of single characters and character pairs serves the shorter
// runs, which is most Chinese words. Both are kept in step with `messages` by triggers, so no
// write path has to remember them.
//
// The indexes only ever widen the set of rows looked at: both fold at least what LIKE folds
// (ASCII letters), so every row the LIKE accepts holds every token asked for. The LIKE on
// the candidate rows then gives exactly the rows, order and limit of a full scan.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "base/text.h"
#include "store/store.h"

namespace vorn::db {

namespace {

// Bumped when the index layout changes; a lower value in the file rebuilds it at opening.
constexpr int kSearchSchemaVersion = 2;
constexpr const char* kPairTokenizer = "vorn_pairs";
// A store with no more messages than this has its indexes built at once when it opens (a fresh
// one in no time); a larger one is built by the upkeep, a slice at a time.
constexpr int64_t kBuildAtOnce = 2'000;
// A conversation with fewer messages is searched through its own index: reading it whole
// costs a few milliseconds, while the candidates of a word common elsewhere can be many more.
// A larger one takes the full-text index unless that offers even more candidates.
constexpr int64_t kConvScanLimit = 20'000;
constexpr int64_t kCandidateLimit = 200'000;
// Queued changes that make a write stop and bring the indexes up to date; a search does it
// anyway, this only bounds the work left for it.
constexpr int64_t kQueueLimit = 1'000;
// A queue longer than this (a large clear) is left to the upkeep: a search scans meanwhile
// rather than take it all in under the lock first.
constexpr int64_t kSearchCatchUpLimit = 2 * kQueueLimit;
// More terms add lookups without narrowing much further.
constexpr size_t kMaxTrigrams = 12;

// detail=none keeps only which rows hold a token (no positions), and columnsize=0 drops the
// per-row lengths: the index answers "which rows" and nothing else.
//
// The triggers do not write the indexes themselves: a full-text table flushes its pending
// terms at every statement savepoint and commit, which made storing one message several
// times dearer. They note the changed ids in a queue instead, with the text the indexes hold
// for the id when it is there, and the queue goes into the indexes in bulk before any search
// reads them (and whenever it grows long). Its rows are added without a conflict clause, so
// the policy of the statement that fired the trigger (OR REPLACE, OR IGNORE) cannot overwrite
// what the queue knows.
constexpr const char* kCreateSearch = R"sql(
CREATE VIRTUAL TABLE messages_trigram USING fts5(content, content='messages', content_rowid='id',
  tokenize='trigram', detail='none', columnsize=0);
CREATE VIRTUAL TABLE messages_pairs USING fts5(content, content='messages', content_rowid='id',
  tokenize='vorn_pairs', detail='none', columnsize=0);
CREATE TABLE messages_search_queue (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL, content TEXT);
CREATE TRIGGER messages_search_insert AFTER INSERT ON messages BEGIN
  INSERT INTO messages_search_queue (id, indexed, content) SELECT new.id, 0, NULL
    WHERE NOT EXISTS (SELECT 1 FROM messages_search_queue WHERE id = new.id);
END;
CREATE TRIGGER messages_search_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_search_queue (id, indexed, content) SELECT old.id, 1, old.content
    WHERE NOT EXISTS (SELECT 1 FROM messages_search_queue WHERE id = old.id);
END;
CREATE TRIGGER messages_search_update AFTER UPDATE OF id, content ON messages
WHEN old.id IS NOT new.id OR old.content IS NOT new.content BEGIN
  INSERT INTO messages_search_queue (id, indexed, content) SELECT old.id, 1, old.content
    WHERE NOT EXISTS (SELECT 1 FROM messages_search_queue WHERE id = old.id);
  INSERT INTO messages_search_queue (id, indexed, content) SELECT new.id, 0, NULL
    WHERE NOT EXISTS (SELECT 1 FROM messages_search_queue WHERE id = new.id);
END;
)sql";
constexpr const char* kDropSearch = R"sql(
DROP TRIGGER IF EXISTS messages_search_insert;
DROP TRIGGER IF EXISTS messages_search_delete;
DROP TRIGGER IF EXISTS messages_search_update;
DROP TABLE IF EXISTS messages_search_queue;
DROP TABLE IF EXISTS messages_trigram;
DROP TABLE IF EXISTS messages_pairs;
)sql";
// Old texts leave first, then the current texts of the rows still there go in.
constexpr const char* kApplyQueue = R"sql(
INSERT INTO messages_trigram (messages_trigram, rowid, content)
  SELECT 'delete', id, content FROM messages_search_queue WHERE indexed ORDER BY id;
INSERT INTO messages_pairs (messages_pairs, rowid, content)
  SELECT 'delete', id, content FROM messages_search_queue WHERE indexed ORDER BY id;
INSERT INTO messages_trigram (rowid, content)
  SELECT m.id, m.content FROM messages_search_queue q JOIN messages m ON m.id = q.id ORDER BY m.id;
INSERT INTO messages_pairs (rowid, content)
  SELECT m.id, m.content FROM messages_search_queue q JOIN messages m ON m.id = q.id ORDER BY m.id;
DELETE FROM messages_search_queue;
)sql";
constexpr const char* kQueueNotEmpty = "SELECT EXISTS (SELECT 1 FROM messages_search_queue)";
constexpr const char* kQueueLong =
    "SELECT EXISTS (SELECT 1 FROM messages_search_queue LIMIT 1 OFFSET ?1)";
constexpr const char* kBuildBatchBounds =
    "SELECT max(id), count(*) FROM (SELECT id FROM messages WHERE id > ?1 ORDER BY id LIMIT ?2)";
constexpr const char* kIndexTrigramRange =
    "INSERT INTO messages_trigram(rowid, content) SELECT id, content FROM messages WHERE id > ?1 "
    "AND id <= ?2";
constexpr const char* kIndexPairsRange =
    "INSERT INTO messages_pairs(rowid, content) SELECT id, content FROM messages WHERE id > ?1 "
    "AND id <= ?2";

// A build under way: the indexes hold every message up to `through`; queued changes above it
// are not about anything the indexes hold and leave the queue as the build reaches them.
constexpr const char* kCreateBuild =
    "CREATE TABLE messages_search_build (through INTEGER NOT NULL, done INTEGER NOT NULL, "
    "total INTEGER NOT NULL)";
constexpr const char* kStartBuild =
    "INSERT INTO messages_search_build (through, done, total) SELECT ?1, 0, count(*) FROM messages";
constexpr const char* kReadBuild = "SELECT through, done, total FROM messages_search_build";
constexpr const char* kMoveBuild =
    "UPDATE messages_search_build SET through = ?1, done = done + ?2";
constexpr const char* kDropBuild = "DROP TABLE IF EXISTS messages_search_build";
constexpr const char* kBuildUnderWay =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'messages_search_build'";
constexpr const char* kUnqueueRange =
    "DELETE FROM messages_search_queue WHERE id > ?1 AND id <= ?2";
constexpr const char* kUnqueueAbove = "DELETE FROM messages_search_queue WHERE id > ?1";
// The queue taken in a slice at a time, lowest ids first: the same steps as kApplyQueue, each
// id's entry on its own, so any prefix of the queue can go in alone.
constexpr const char* kQueueSliceEnd =
    "SELECT max(id) FROM (SELECT id FROM messages_search_queue ORDER BY id LIMIT ?1)";
constexpr const char* kQueueSliceSteps[] = {
    "INSERT INTO messages_trigram (messages_trigram, rowid, content) SELECT 'delete', id, content "
    "FROM messages_search_queue WHERE indexed AND id <= ?1 ORDER BY id",
    "INSERT INTO messages_pairs (messages_pairs, rowid, content) SELECT 'delete', id, content "
    "FROM messages_search_queue WHERE indexed AND id <= ?1 ORDER BY id",
    "INSERT INTO messages_trigram (rowid, content) SELECT m.id, m.content FROM "
    "messages_search_queue q JOIN messages m ON m.id = q.id WHERE q.id <= ?1 ORDER BY m.id",
    "INSERT INTO messages_pairs (rowid, content) SELECT m.id, m.content FROM "
    "messages_search_queue q JOIN messages m ON m.id = q.id WHERE q.id <= ?1 ORDER BY m.id",
    "DELETE FROM messages_search_queue WHERE id <= ?1",
};

constexpr const char* kSearchMessages =
    "SELECT m.id, m.conversation_id, c.name, m.type, m.content, m.created_at\n"
    "         FROM messages m LEFT JOIN conversations c ON c.id = m.conversation_id\n"
    "         WHERE m.content LIKE $1 AND m.recalled_at IS NULL\n"
    "         ORDER BY m.id DESC LIMIT 50";
constexpr const char* kSearchConvMessages =
    "SELECT id, sender_id, type, content, created_at FROM messages WHERE conversation_id = ?1 AND "
    "recalled_at IS NULL AND burned_at IS NULL AND (?2 = '' OR content LIKE ?2 ESCAPE '!') AND "
    "(?3 = '' OR type = ?3) ORDER BY id DESC LIMIT 200";
constexpr const char* kConvSizeProbe =
    "SELECT count(*) FROM (SELECT 1 FROM messages WHERE conversation_id = ?1 LIMIT ?2)";
std::string candidate_count(const std::string& t) {
  return "SELECT count(*) FROM (SELECT 1 FROM " + t + " WHERE " + t + " MATCH ?1 LIMIT ?2)";
}

// The same statements with the index as the outer loop. Walking the index newest first lets
// the LIMIT stop the walk, so a common token costs no more than a rare one.
std::string indexed_search_messages(const std::string& t) {
  return "SELECT m.id, m.conversation_id, c.name, m.type, m.content, m.created_at FROM " + t +
         " CROSS JOIN messages m ON m.id = " + t +
         ".rowid LEFT JOIN conversations c ON c.id = m.conversation_id WHERE " + t +
         " MATCH ?2 AND m.content LIKE ?1 AND m.recalled_at IS NULL ORDER BY " + t +
         ".rowid DESC LIMIT 50";
}

std::string indexed_search_conv_messages(const std::string& t) {
  return "SELECT m.id, m.sender_id, m.type, m.content, m.created_at FROM " + t +
         " CROSS JOIN messages m ON m.id = " + t + ".rowid WHERE " + t +
         " MATCH ?4 AND m.conversation_id = ?1 AND m.recalled_at IS NULL AND m.burned_at IS NULL "
         "AND (?2 = '' OR m.content LIKE ?2 ESCAPE '!') AND (?3 = '' OR m.type = ?3) ORDER BY " +
         t + ".rowid DESC LIMIT 200";
}

// --- characters as LIKE reads them -------------------------------------------------------------

// Byte length of the character at `i`, read as SQLite's LIKE reads UTF-8: a lead byte takes
// every continuation byte after it.
size_t char_length(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (static_cast<unsigned char>(s[i]) >= 0xC0) {
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
  }
  return j - i;
}

// Offsets of every character start, followed by the text's length.
std::vector<size_t> char_starts(std::string_view s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size(); i += char_length(s, i)) out.push_back(i);
  out.push_back(s.size());
  return out;
}

// --- the character-pair tokenizer --------------------------------------------------------------

// A document yields every character and every pair of neighbouring characters, ASCII letters
// folded to lower case as LIKE folds them. A query string of one or two characters is one
// token, so it looks up exactly one list.
int pairs_tokenize(Fts5Tokenizer*, void* ctx, int flags, const char* text, int size,
                   int (*emit)(void*, int, const char*, int, int, int)) {
  if (size <= 0) return SQLITE_OK;
  std::string folded(text, static_cast<size_t>(size));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::vector<size_t> at = char_starts(folded);
  const size_t chars = at.size() - 1;
  auto token = [&](size_t first, size_t count) {
    const int begin = static_cast<int>(at[first]), end = static_cast<int>(at[first + count]);
    return emit(ctx, 0, folded.data() + begin, end - begin, begin, end);
  };
  if ((flags & FTS5_TOKENIZE_QUERY) && chars <= 2) return token(0, chars);
  for (size_t i = 0; i < chars; ++i) {
    if (int rc = token(i, 1); rc != SQLITE_OK) return rc;
    if (i + 1 < chars) {
      if (int rc = token(i, 2); rc != SQLITE_OK) return rc;
    }
  }
  return SQLITE_OK;
}

int pairs_create(void*, const char**, int args, Fts5Tokenizer** out) {
  if (args != 0) return SQLITE_ERROR;
  // Stateless: any non-null handle will do.
  static char handle;
  *out = reinterpret_cast<Fts5Tokenizer*>(&handle);
  return SQLITE_OK;
}

void pairs_delete(Fts5Tokenizer*) {}

// --- turning a pattern into index terms ----------------------------------------------------------

std::string fts_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct IndexQuery {
  std::string table;
  std::string match;
};

// Every row the pattern can match holds each of `runs` (text between wildcards, taken
// literally). Nothing to look up when there are no runs.
std::optional<IndexQuery> index_query(const std::vector<std::string>& runs) {
  std::vector<std::string> trigrams, short_runs;
  for (const auto& run : runs) {
    if (run.empty()) continue;
    const auto at = char_starts(run);
    const size_t chars = at.size() - 1;
    if (chars < 3) {
      short_runs.push_back(run);
      continue;
    }
    // Non-overlapping trigrams, plus the last one so the run's end is covered too.
    for (size_t i = 0;; i += 3) {
      const size_t from = std::min(i, chars - 3);
      trigrams.push_back(run.substr(at[from], at[from + 3] - at[from]));
      if (from == chars - 3) break;
    }
  }
  auto joined = [](std::vector<std::string> terms) {
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    if (terms.size() > kMaxTrigrams) {
      std::vector<std::string> some;
      for (size_t k = 0; k < kMaxTrigrams; ++k)
        some.push_back(terms[k * terms.size() / kMaxTrigrams]);
      terms = std::move(some);
    }
    std::string out;
    for (const auto& t : terms) out += (out.empty() ? "" : " AND ") + fts_string(t);
    return out;
  };
  if (!trigrams.empty()) return IndexQuery{"messages_trigram", joined(std::move(trigrams))};
  if (!short_runs.empty()) return IndexQuery{"messages_pairs", joined(std::move(short_runs))};
  return std::nullopt;
}

// The literal runs of a LIKE pattern without an escape character.
std::vector<std::string> unescaped_runs(std::string_view pattern) {
  std::vector<std::string> runs(1);
  for (char c : pattern) {
    if (c == '%' || c == '_') {
      runs.emplace_back();
    } else {
      runs.back() += c;
    }
  }
  return runs;
}

Json search_hit(Row& r) {
  return Json{{"id", r.integer(0)}, {"conv_id", r.text(1)}, {"conv_name", r.opt_text(2)},
              {"type", r.text(3)},  {"content", r.text(4)}, {"created_at", r.text(5)}};
}

Json conv_search_hit(Row& r) {
  return Json{{"id", r.integer(0)},
              {"sender_id", r.text(1)},
              {"type", r.text(2)},
              {"content", r.text(3)},
              {"created_at", r.text(4)}};
}

Expected<int64_t> user_version(Connection& conn) {
  auto v = sql::query_first(conn, "PRAGMA user_version", [](Row& r) { return r.integer(0); });
  if (!v) return fail(v.error());
  return *v ? (*v)->get<int64_t>() : int64_t{0};
}

using sql::Transaction;

int64_t count_of(Expected<std::optional<Json>> n) {
  return n && *n && (*n)->is_number_integer() ? (*n)->get<int64_t>() : int64_t{0};
}

Json first_integer(Row& r) { return r.integer(0); }

bool build_under_way(Connection& conn) {
  return count_of(sql::query_first(conn, kBuildUnderWay, first_integer)) > 0;
}

// New, empty indexes with their triggers and queue, and a build that starts below every id.
Status begin_build(Connection& conn) {
  Transaction tx(conn);
  if (auto st = tx.begin(); !st) return st;
  if (auto st = conn.exec(kDropSearch); !st) return st;
  if (auto st = conn.exec(kDropBuild); !st) return st;
  if (auto st = conn.exec(kCreateSearch); !st) return st;
  if (auto st = conn.exec(kCreateBuild); !st) return st;
  if (auto st = sql::execute(conn, kStartBuild, INT64_MIN); !st) return st;
  return tx.commit();
}

void log_build_progress(int64_t before, int64_t done, int64_t total) {
  if (total <= kBuildAtOnce) return;
  if (before == 0)
    log_line("store: building the search index over " + std::to_string(total) + " messages");
  if (done * 10 / total > before * 10 / total)
    log_line("store: search index " + std::to_string(done) + "/" + std::to_string(total));
}

// Indexes the next `rows` messages of the build under way, or ends the build when none are
// left. Each slice is a transaction of its own: cut short, the build goes on from the last one
// at the next opening. true while messages are left.
Expected<bool> build_slice(Connection& conn, int64_t rows) {
  Transaction tx(conn);
  if (auto st = tx.begin(); !st) return fail(st.error());
  auto state = sql::query_first(conn, kReadBuild, [](Row& r) {
    return std::tuple(r.integer(0), r.integer(1), r.integer(2));
  });
  if (!state) return fail(state.error());
  if (!*state) return fail("store: search index build has no state");
  const int64_t after = std::get<0>(**state).get<int64_t>();
  const int64_t before = std::get<1>(**state).get<int64_t>();
  const int64_t total = std::get<2>(**state).get<int64_t>();
  auto bounds = sql::query_first(
      conn, kBuildBatchBounds, [](Row& r) { return std::pair(r.opt_integer(0), r.integer(1)); },
      after, rows);
  if (!bounds) return fail(bounds.error());
  if (!*bounds || (*bounds)->first.is_null()) {
    // Every message is in: nothing above `after` exists, so whatever is queued there is stale.
    if (auto st = sql::execute(conn, kUnqueueAbove, after); !st) return fail(st.error());
    if (auto st = conn.exec(kDropBuild); !st) return fail(st.error());
    if (auto st = conn.exec("PRAGMA user_version = " + std::to_string(kSearchSchemaVersion)); !st)
      return fail(st.error());
    if (auto st = tx.commit(); !st) return fail(st.error());
    if (total > kBuildAtOnce)
      log_line("store: search index complete over " + std::to_string(before) + " messages");
    return false;
  }
  const int64_t last = (*bounds)->first.get<int64_t>();
  const int64_t count = (*bounds)->second.get<int64_t>();
  // Changes queued for these rows are about text the indexes never held: the rows go in as
  // they are now instead.
  if (auto st = sql::execute(conn, kUnqueueRange, after, last); !st) return fail(st.error());
  if (auto st = sql::execute(conn, kIndexTrigramRange, after, last); !st) return fail(st.error());
  if (auto st = sql::execute(conn, kIndexPairsRange, after, last); !st) return fail(st.error());
  if (auto st = sql::execute(conn, kMoveBuild, last, count); !st) return fail(st.error());
  if (auto st = tx.commit(); !st) return fail(st.error());
  log_build_progress(before, before + count, total);
  return true;
}

// Takes in the lowest `rows` queued changes. true while more are queued.
Expected<bool> queue_slice(Connection& conn, int64_t rows) {
  auto end = sql::query_first(
      conn, kQueueSliceEnd, [](Row& r) { return r.opt_integer(0); }, rows);
  if (!end) return fail(end.error());
  if (!*end || (*end)->is_null()) return false;
  const int64_t through = (*end)->get<int64_t>();
  Transaction tx(conn, "search_queue");
  if (auto st = tx.begin(); !st) return fail(st.error());
  for (const char* step : kQueueSliceSteps) {
    if (auto st = sql::execute(conn, step, through); !st) return fail(st.error());
  }
  if (auto st = tx.commit(); !st) return fail(st.error());
  return count_of(sql::query_first(conn, kQueueNotEmpty, first_integer)) > 0;
}

bool queue_longer_than(Connection& conn, int64_t n) {
  return count_of(sql::query_first(conn, kQueueLong, first_integer, n)) > 0;
}

}  // namespace

Status register_search_tokenizer(Connection& conn) {
  fts5_api* api = nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), "SELECT fts5(?1)", -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return fail(conn.error_text());
  }
  sql::StmtHandle st(raw);
  sqlite3_bind_pointer(raw, 1, &api, "fts5_api_ptr", nullptr);
  (void)sqlite3_step(raw);
  if (!api) return fail("full-text search is not available");
  fts5_tokenizer pairs{pairs_create, pairs_delete, pairs_tokenize};
  if (api->xCreateTokenizer(api, kPairTokenizer, nullptr, &pairs, nullptr) != SQLITE_OK)
    return fail(conn.error_text());
  return ok_status();
}

bool search_index_ready(Connection& conn) {
  auto version = user_version(conn);
  return version && *version >= kSearchSchemaVersion;
}

Status start_search_index(Connection& conn) {
  if (search_index_ready(conn)) return ok_status();
  if (!build_under_way(conn)) {
    if (auto st = begin_build(conn); !st) return st;
  }
  auto size = sql::query_first(conn, "SELECT count(*) FROM (SELECT 1 FROM messages LIMIT ?1)",
                               first_integer, kBuildAtOnce + 1);
  if (count_of(std::move(size)) > kBuildAtOnce) return ok_status();
  for (;;) {
    auto more = build_slice(conn, kBuildAtOnce + 1);
    if (!more) return fail(more.error());
    if (!*more) return ok_status();
  }
}

Status ensure_search_index(Connection& conn) {
  if (auto st = start_search_index(conn); !st) return st;
  for (;;) {
    auto more = upkeep_slice(conn, 50'000);
    if (!more) return fail(more.error());
    if (!*more) return ok_status();
  }
}

Expected<bool> upkeep_slice(Connection& conn, int64_t rows) {
  if (!search_index_ready(conn)) {
    if (!build_under_way(conn)) {
      if (auto st = begin_build(conn); !st) return fail(st.error());
    }
    auto more = build_slice(conn, rows);
    if (!more || *more) return more;
    return count_of(sql::query_first(conn, kQueueNotEmpty, first_integer)) > 0;
  }
  return queue_slice(conn, rows);
}

Status apply_search_queue(Connection& conn) {
  // Until the build is done the queue holds changes of rows the indexes do not hold yet.
  if (!search_index_ready(conn)) return fail("the search index is being built");
  auto pending = sql::query_first(conn, kQueueNotEmpty, [](Row& r) { return r.integer(0); });
  if (!pending) return fail(pending.error());
  if (!*pending || (*pending)->get<int64_t>() == 0) return ok_status();
  // A savepoint rather than BEGIN: a caller may already be inside a transaction.
  Transaction tx(conn, "search_queue");
  if (auto st = tx.begin(); !st) return st;
  if (auto st = conn.exec(kApplyQueue); !st) return st;
  return tx.commit();
}

Status apply_search_queue_when_long(Connection& conn) {
  // Inside a caller's transaction, touching the full-text tables would enlist them in it, and
  // from then on every statement's savepoint makes them flush: the queue waits for the commit.
  if (!sqlite3_get_autocommit(conn.raw())) return ok_status();
  if (!search_index_ready(conn)) return ok_status();
  if (!queue_longer_than(conn, kQueueLimit - 1)) return ok_status();
  // One slice only: a queue far longer (a large clear) is the upkeep's, not this write's.
  auto more = queue_slice(conn, kQueueLimit);
  return more ? ok_status() : fail(more.error());
}

// Brings the indexes up to date for a search, unless that is more than a search should wait
// for: then the search scans.
Status catch_up_for_search(Connection& conn) {
  if (!search_index_ready(conn)) return fail("the search index is being built");
  if (queue_longer_than(conn, kSearchCatchUpLimit))
    return fail("the search index is taking in a large change");
  return apply_search_queue(conn);
}

Expected<Json> search_messages(Connection& conn, const std::string& q, SearchPath path) {
  const std::string pattern = "%" + q + "%";
  if (path != SearchPath::Scan && is_valid_utf8(q)) {
    if (auto iq = index_query(unescaped_runs(q))) {
      // An index that cannot be brought up to date would miss rows: the scan answers instead.
      auto st = path == SearchPath::Index ? apply_search_queue(conn) : catch_up_for_search(conn);
      if (!st) {
        if (path == SearchPath::Index) return fail(st.error());
      } else {
        auto hits = sql::query_rows(conn, indexed_search_messages(iq->table), search_hit, pattern,
                                    iq->match);
        // Without the index (its build failed) the scan below still answers.
        if (hits || path == SearchPath::Index) return hits;
      }
    }
  }
  return sql::query_rows(conn, kSearchMessages, search_hit, pattern);
}

std::string escape_like(std::string_view q) {
  std::string out;
  for (char c : q) {
    if (c == '!' || c == '%' || c == '_') out += '!';
    out += c;
  }
  return out;
}

Expected<Json> search_conv_messages(Connection& conn, const std::string& conv_id,
                                    const std::string& q, const std::string& kind,
                                    SearchPath path) {
  const bool blank = trim(q).empty();
  const std::string contains = "%" + escape_like(q) + "%";
  std::string pattern, type, literal;
  if (kind == "text" || kind == "all") {
    if (blank) return Json::array();
    pattern = contains, literal = q;
    type = kind == "text" ? "text" : "";
  } else if (kind == "link") {
    pattern = "%http%", type = "text", literal = "http";
  } else if (kind == "file" || kind == "image" || kind == "voice" || kind == "video") {
    type = kind;
  } else {
    pattern = blank ? "%%" : contains;
    if (!blank) literal = q;
  }
  std::optional<IndexQuery> iq;
  if (path != SearchPath::Scan && is_valid_utf8(literal)) iq = index_query({literal});
  if (iq && path == SearchPath::Auto) {
    auto count = [&](Expected<std::optional<Json>> n) {
      return n && *n ? (*n)->get<int64_t>() : int64_t{-1};
    };
    auto one = [](Row& r) { return r.integer(0); };
    const int64_t size =
        count(sql::query_first(conn, kConvSizeProbe, one, conv_id, kConvScanLimit));
    if (size < kConvScanLimit) {
      iq.reset();
    } else {
      const int64_t candidates = count(
          sql::query_first(conn, candidate_count(iq->table), one, iq->match, kCandidateLimit));
      if (candidates < 0 || candidates >= kCandidateLimit) iq.reset();
    }
  }
  if (iq) {
    auto st = path == SearchPath::Index ? apply_search_queue(conn) : catch_up_for_search(conn);
    if (!st) {
      if (path == SearchPath::Index) return fail(st.error());
      iq.reset();
    }
  }
  if (iq) {
    auto hits = sql::query_rows(conn, indexed_search_conv_messages(iq->table), conv_search_hit,
                                conv_id, pattern, type, iq->match);
    if (hits || path == SearchPath::Index) return hits;
  }
  return sql::query_rows(conn, kSearchConvMessages, conv_search_hit, conv_id, pattern, type);
}

}  // namespace vorn::db
