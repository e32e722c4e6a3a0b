// The sync engine: conversations, friends, friend requests, members and messages fetched from
// the service into the store, and the changes the service pushes.
//
// A run asks only for what changed: a conversation whose list entry matches its stored row gets
// no messages request, and a group's members are read when its entry changed or they have aged.
// What must be fetched goes out a handful of requests at a time; each conversation's writes
// keep their order (entry, members, messages, notification), and conversations are written in
// the order of the list. A conversation named by a pushed frame is fetched together with the
// list and the page is told as soon as its messages are stored.

#include <algorithm>
#include <charconv>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

#include "base/text.h"
#include "media/cache.h"
#include "net/service_client.h"
#include "sync/operations.h"
#include "sync/readers.h"

namespace vorn::sync {

using net::read_get;

namespace {

constexpr size_t kPreviewChars = 60;

// "cursor:" + id holds the highest id cleared locally; absent or unparsable counts as 0.
int64_t parse_cursor(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  if (digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// "synced:" + id holds the highest message id a sync has fetched past. The user's own sends
// store messages above it, possibly with someone else's message between that no sync has
// fetched yet; asking past the highest stored id would skip that message for good.
const std::string kSyncedKey = "synced:";

struct Mark {
  int64_t since = 0;         // the after_id of the next messages request
  bool sends_above = false;  // the store holds messages (the user's sends) past it
};

Mark fetch_mark(db::Connection& conn, const std::string& conv_id) {
  const int64_t stored = db::max_message_id(conn, conv_id).value_or(0);
  const int64_t cleared = parse_cursor(db::kv_get(conn, "cursor:" + conv_id));
  auto synced = db::kv_get(conn, kSyncedKey + conv_id);
  // A store written before the mark existed: the highest stored id, as then.
  if (!synced) return {std::max(stored, cleared), false};
  const int64_t since = std::max(parse_cursor(synced), cleared);
  return {since, stored > since};
}

int64_t since_for(db::Store& store, const std::string& conv_id) {
  auto conn = store.lock();
  return conn ? fetch_mark(*conn, conv_id).since : 0;
}

using Clock = Memory::Clock;

// Every tenth run, and any run ten minutes after the last such one, fetches everything: a
// service that changes a conversation without moving its list entry still converges.
constexpr int64_t kFullPassEvery = 10;
constexpr auto kFullPassAfter = std::chrono::minutes(10);
// Members change without a sign in the list entry (a nickname, an avatar), so a group's are
// read again after this long; only a few groups per run for age alone, so that the groups read
// together on the first run do not all come due on one later run.
constexpr auto kMembersAfter = std::chrono::minutes(5);
constexpr size_t kMembersByAgePerRun = 4;
// Requests out at once: a run over many changed conversations overlaps their round trips
// without flooding the service.
constexpr size_t kRequestsAtOnce = 6;
// Conversations named by pushed frames whose messages are asked for together with the list.
constexpr size_t kPushedAhead = 4;
// Pushed conversations remembered between runs; a longer burst waits for the list.
constexpr size_t kPushedKept = 64;
// The most messages the service answers one read with (the stand-in's page): a page this full
// may have more behind it.
constexpr size_t kFullPage = 500;
// Pages of one conversation read in one run; the rest of a longer backlog is owed to the next
// run, so one conversation cannot hold a run for ever.
constexpr size_t kPagesPerRun = 40;

struct RunState {
  db::StoreRef store;  // the session the run started in: the only one it writes to
  std::string token;
  std::string me;
};

// What the store held for a listed conversation before this run wrote its list entry.
struct Stored {
  Json row;
  int64_t since = 0;
  bool sends_above = false;
  bool has_members = false;
};

// One read for all listed conversations, under one hold of the lock.
std::map<std::string, Stored> read_stored(db::Store& store, const Json& conversations) {
  std::map<std::string, Stored> out;
  auto conn = store.lock();
  if (!conn) return out;
  auto rows = db::local_conversations(*conn);
  if (!rows) return out;
  std::map<std::string, const Json*> by_id;
  for (const Json& r : *rows) by_id[r.value("id", "")] = &r;
  for (const Json& c : conversations) {
    auto id = string_field(c, "id");
    if (!id || out.contains(*id)) continue;
    auto it = by_id.find(*id);
    if (it == by_id.end()) continue;
    Stored s;
    s.row = *it->second;
    const Mark mark = fetch_mark(*conn, *id);
    s.since = mark.since;
    s.sends_above = mark.sends_above;
    if (string_field(c, "type") != "group") {
      auto members = db::local_conv_members(*conn, *id);
      s.has_members = members && !members->empty();
    }
    out.emplace(*id, std::move(s));
  }
  return out;
}

bool same_text(const std::optional<std::string>& listed, const Json& stored) {
  return listed ? stored.is_string() && stored.get_ref<const std::string&>() == *listed
                : stored.is_null();
}

// The list entry shows nothing the stored row does not: no message since the last fetch.
bool messages_unchanged(const db::ConversationRecord& entry, const Stored& s) {
  return s.since > 0 && !s.sends_above &&
         same_text(entry.last_message_at, s.row["last_message_at"]) &&
         same_text(entry.last_message_text, s.row["last_message_text"]) &&
         s.row["unread"] == entry.unread;
}

bool members_unchanged(const db::ConversationRecord& entry, const Stored& s) {
  return s.row["memberCount"] == entry.member_count && same_text(entry.name, s.row["name"]) &&
         same_text(entry.avatar_url, s.row["avatar_url"]);
}

// An entry the stored row already holds, field for field. Each write commits on its own, and a
// list of hundreds rewritten unchanged on every run costs as many commits. Rows without a last
// message time are written all the same: their write time places them in the list.
bool rewrites_nothing(const db::ConversationRecord& e,
                      const std::map<std::string, Stored>& stored) {
  auto s = stored.find(e.id);
  if (s == stored.end() || !e.last_message_at) return false;
  const Json& row = s->second.row;
  return row["type"] == e.type && same_text(e.name, row["name"]) && row["unread"] == e.unread &&
         same_text(e.last_message_text, row["last_message_text"]) &&
         same_text(e.last_message_at, row["last_message_at"]) && row["muted"] == e.muted &&
         row["pinned"] == e.pinned && row["memberCount"] == e.member_count &&
         same_text(e.avatar_url, row["avatar_url"]);
}

// What one listed conversation needs this run.
struct Work {
  const Json* conv = nullptr;
  std::string id;
  bool members = false;
  bool messages = false;
};

// What a run takes from the memory at its start.
struct Start {
  bool full = false;
  std::vector<std::string> pushed;
  std::map<std::string, uint64_t> owed;
  std::map<std::string, Clock::time_point> members_read;
};

Start begin_run(Memory& mem, const std::string& me) {
  std::lock_guard lock(mem.mu);
  if (mem.user != me) {
    std::set<std::string> pushed = std::move(mem.pushed);
    mem.user = me;
    mem.runs_since_full = 0;
    mem.last_full.reset();
    mem.full_owed = false;
    mem.owed.clear();
    mem.members_read.clear();
    mem.pushed = std::move(pushed);
  }
  Start start;
  const auto now = Clock::now();
  start.full = mem.full_owed || !mem.last_full || mem.runs_since_full + 1 >= kFullPassEvery ||
               now - *mem.last_full >= kFullPassAfter;
  if (start.full) {
    mem.full_owed = false;
    mem.last_full = now;
    mem.runs_since_full = 0;
  } else {
    ++mem.runs_since_full;
  }
  start.pushed.assign(mem.pushed.begin(), mem.pushed.end());
  mem.pushed.clear();
  start.owed = mem.owed;
  start.members_read = mem.members_read;
  return start;
}

// A run that stopped at the list: what it took from the memory is owed to the next one.
void give_back(Memory& mem, const Start& start) {
  std::lock_guard lock(mem.mu);
  if (start.full) mem.full_owed = true;
  for (const auto& id : start.pushed) {
    if (mem.pushed.size() < kPushedKept) mem.pushed.insert(id);
  }
}

std::vector<Work> plan(const Json& conversations, const std::map<std::string, Stored>& stored,
                       const Start& start) {
  std::vector<Work> out;
  std::vector<std::pair<Clock::time_point, size_t>> aged;  // groups whose members are due
  const auto now = Clock::now();
  const std::set<std::string> pushed(start.pushed.begin(), start.pushed.end());
  for (const Json& c : conversations) {
    auto id = string_field(c, "id");
    if (!id) continue;
    Work w{&c, *id};
    const db::ConversationRecord entry = conversation_from(c);
    auto s = stored.find(*id);
    const bool known = s != stored.end();
    const bool again = start.full || start.owed.contains(*id);
    w.messages = again || pushed.contains(*id) || !known || !messages_unchanged(entry, s->second);
    if (string_field(c, "type") == "group") {
      w.members = again || !known || !members_unchanged(entry, s->second);
      if (!w.members) {
        auto read = start.members_read.find(*id);
        if (read == start.members_read.end()) {
          aged.emplace_back(Clock::time_point::min(), out.size());
        } else if (now - read->second >= kMembersAfter) {
          aged.emplace_back(read->second, out.size());
        }
      }
    } else {
      // A one-to-one chat's members are fetched once: the chat view finds the peer among them
      // (to block, or to open the profile), and the pair never changes.
      w.members = !known || !s->second.has_members;
    }
    out.push_back(std::move(w));
  }
  std::sort(aged.begin(), aged.end());
  if (aged.size() > kMembersByAgePerRun) aged.resize(kMembersByAgePerRun);
  for (const auto& [when, index] : aged) out[index].members = true;
  return out;
}

using Answer = std::future<Expected<http::Response>>;

std::string messages_path(const std::string& id, int64_t since) {
  std::string path = conversation_path(id) + "/messages";
  if (since >= 1) path += "?after_id=" + std::to_string(since);
  return path;
}

std::string members_path(const std::string& id) { return conversation_path(id) + "/members"; }

bool write_members(db::Store& store, const std::string& id, const Expected<Json>& answer) {
  if (!answer) return false;
  std::vector<db::MemberRecord> members;
  for (const Json& m : list_field(*answer, "members")) members.push_back(member_from(m));
  auto conn = store.lock();
  if (!conn) {
    log_dropped("members");
    return false;
  }
  db::replace_conv_members(*conn, id, members);
  return true;
}

// The id of the newest message a list entry shows, when the service names it.
std::optional<int64_t> listed_last_id(const Json& conv) {
  if (!conv.is_object()) return std::nullopt;
  auto last = conv.find("last_message");
  if (last == conv.end()) return std::nullopt;
  return int_field(*last, "id");
}

// What one stored page tells the rest of the fetch.
struct Page {
  size_t count = 0;
  int64_t through = 0;  // the highest id fetched past
  bool from_others = false;
  std::optional<std::string> last_content;
  bool stored = true;
};

// One page of messages into the store, in one transaction; its media start downloading.
Page store_page(Engine& engine, const RunState& run, const std::string& id, int64_t since,
                const Json& answer) {
  const Json& messages = list_field(answer, "messages");
  Page page;
  page.count = messages.size();
  page.through = since;
  std::vector<db::MessageRecord> records;
  records.reserve(messages.size());
  for (const Json& m : messages) {
    if (string_field(m, "sender_id").value_or("") != run.me) page.from_others = true;
    auto url = string_field(m, "media_url");
    if (url && !url->empty()) engine.media().prefetch(*url);
    records.push_back(message_from(m, id));
    page.through = std::max(page.through, records.back().id);
  }
  if (!messages.empty()) page.last_content = string_field(messages.back(), "content").value_or("");
  auto conn = run.store->lock();
  if (!conn) {
    log_dropped("messages");
    page.stored = false;
    return page;
  }
  // A page that did not go in leaves the mark where it was: the next run asks for it again.
  page.stored = static_cast<bool>(db::store_messages(*conn, records));
  if (page.stored) (void)db::kv_set(*conn, kSyncedKey + id, std::to_string(page.through));
  return page;
}

// The service answers a read with one page; there is more behind it when the page stops short
// of the newest message the list entry names, or, when the entry names none, when the page is
// full. A page that moved nothing forward has nothing behind it that asking again would give.
bool more_behind(const Json& conv, int64_t since, const Page& page) {
  if (page.count == 0 || page.through <= since) return false;
  if (auto last = listed_last_id(conv)) return page.through < *last;
  return page.count >= kFullPage;
}

// Stores the answer to the messages read past `since`, then reads and stores the pages behind
// it until the backlog is all here, and notifies once for the whole of it. false: a page could
// not be read or the run's share of pages is spent, and the conversation is owed to the next run.
bool write_messages(Engine& engine, const RunState& run, const Json& conv, const std::string& id,
                    int64_t since, const Json& answer) {
  // The first fetch of a conversation is history, not news.
  const bool history = since <= 0;
  bool deserves_notice = false;
  std::string body;
  bool complete = true;
  const Json* current = &answer;
  Json next;
  int64_t from = since;
  for (size_t pages = 1;; ++pages) {
    const Page page = store_page(engine, run, id, from, *current);
    if (!page.stored) {
      complete = false;
      break;
    }
    deserves_notice = deserves_notice || (!history && page.from_others);
    if (page.last_content) body = *page.last_content;
    if (!more_behind(conv, from, page)) break;
    if (pages == kPagesPerRun) {
      complete = false;
      break;
    }
    from = page.through;
    auto got = engine.service().api_get(run.token, messages_path(id, from));
    if (!got) {
      complete = false;
      break;
    }
    next = std::move(*got);
    current = &next;
  }
  if (deserves_notice) {
    const std::string title = "vorn · " + string_field(conv, "name").value_or("新消息");
    engine.platform().notify(title, first_chars(body, kPreviewChars));
  }
  return complete;
}

// The requests of one conversation, out together; written members first, then messages.
struct Fetch {
  const Work* work = nullptr;
  int64_t since = 0;
  std::optional<Answer> members;
  std::optional<Answer> messages;

  size_t requests() const { return size_t{members.has_value()} + size_t{messages.has_value()}; }
};

size_t cost(const Work& w) { return size_t{w.members} + size_t{w.messages}; }

Fetch send_fetch(Engine& engine, const RunState& run, const Work& w) {
  Fetch f;
  f.work = &w;
  if (w.members) f.members = engine.service().submit_get(run.token, members_path(w.id));
  if (w.messages) {
    f.since = since_for(*run.store, w.id);
    f.messages = engine.service().submit_get(run.token, messages_path(w.id, f.since));
  }
  return f;
}

// What a run learnt about each conversation it fetched, for the memory.
struct Outcomes {
  std::set<std::string> failed;
  std::set<std::string> fetched;
  std::set<std::string> members_read;
};

void finish_fetch(Engine& engine, const RunState& run, Fetch& f, Outcomes& out) {
  const std::string& id = f.work->id;
  bool ok = true;
  if (f.members) {
    const bool read = write_members(*run.store, id, read_get(members_path(id), f.members->get()));
    if (read) out.members_read.insert(id);
    ok = ok && read;
  }
  if (f.messages) {
    const std::string path = messages_path(id, f.since);
    auto answer = read_get(path, f.messages->get());
    ok = answer && write_messages(engine, run, *f.work->conv, id, f.since, *answer) && ok;
  }
  (ok ? out.fetched : out.failed).insert(id);
}

void end_run(Memory& mem, const RunState& run, const Start& start, const Outcomes& out) {
  const auto now = Clock::now();
  std::lock_guard lock(mem.mu);
  if (mem.user != run.me) return;
  for (const auto& id : out.failed) mem.owed[id] = ++mem.owed_marks;
  for (const auto& id : out.fetched) {
    // Owed again since this run began: a later failure this fetch may not cover.
    auto now_owed = mem.owed.find(id);
    auto was = start.owed.find(id);
    if (now_owed != mem.owed.end() && (was == start.owed.end() || was->second == now_owed->second))
      mem.owed.erase(now_owed);
  }
  for (const auto& id : out.members_read) mem.members_read[id] = now;
}

// --- conversations that leave the store -----------------------------------------------------

void forget_conversation(Memory& mem, const std::string& id) {
  std::lock_guard lock(mem.mu);
  mem.pushed.erase(id);
  mem.owed.erase(id);
  mem.members_read.erase(id);
}

// The user is no longer in the conversation: it leaves the list and the store.
void leave_conversation(Engine& engine, const db::StoreRef& store, const std::string& id) {
  (void)db::remove_conversation(engine.db(), store, id, db::Leaving::Gone);
  if (auto conn = store->lock()) (void)db::kv_delete(*conn, kSyncedKey + id);
  forget_conversation(engine.memory(), id);
}

std::set<std::string> stored_conversation_ids(db::Store& store) {
  std::set<std::string> out;
  auto conn = store.lock();
  if (!conn) return out;
  auto rows = db::local_conversations(*conn);
  if (!rows) return out;
  for (const Json& r : *rows) out.insert(r.value("id", ""));
  return out;
}

// Conversations stored before the list was asked for and missing from it were left, removed
// or dissolved meanwhile. One stored after the request went out may be newer than the list,
// so it stays. Only a list the answer really holds counts: a malformed answer says nothing.
void remove_unlisted(Engine& engine, const RunState& run,
                     const std::set<std::string>& stored_before, const Json& answer) {
  auto it = answer.is_object() ? answer.find("conversations") : answer.end();
  if (!answer.is_object() || it == answer.end() || !it->is_array()) return;
  std::set<std::string> listed;
  for (const Json& c : *it) listed.insert(conversation_from(c).id);
  for (const auto& id : stored_before) {
    if (!listed.contains(id)) leave_conversation(engine, run.store, id);
  }
}

// A newer message than the newest it had brings a deleted conversation back.
bool brings_back(const Json& entry, const db::HiddenMark& mark) {
  if (auto last = listed_last_id(entry)) return *last > mark.newest;
  return string_field(entry, "last_message_at") != mark.last_message_at;
}

// The list without the conversations the user deleted from it and that nothing new has
// brought back since; those that come back lose their mark.
Json shown_conversations(db::Store& store, const Json& listed) {
  Json out = Json::array();
  auto conn = store.lock();
  if (!conn) return out;  // the session ended: nothing of this list is written
  for (const Json& c : listed) {
    const std::string id = conversation_from(c).id;
    if (auto mark = db::hidden_mark(*conn, id)) {
      if (!brings_back(c, *mark)) continue;
      (void)db::unhide_conversation(*conn, id);
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

Expected<Json> sync_all(Engine& engine) {
  const db::StoreRef store = engine.db().current();
  if (auto token = db::session_token(*store)) flush_outbox(engine, store, *token);
  auto token = db::session_token(*store);
  if (!token) return fail(kNotSignedIn);

  RunState run{store, *token, {}};
  if (auto conn = store->lock()) run.me = db::current_user_id(*conn);
  Memory& memory = engine.memory();
  const Start start = begin_run(memory, run.me);
  const std::set<std::string> stored_before = stored_conversation_ids(*store);

  // Conversations named by pushed frames are asked for together with the list: their news
  // reaches the page one round trip after the frame.
  Answer listed = engine.service().submit_get(run.token, "/api/conversations");
  struct Ahead {
    std::string id;
    int64_t since;
    Answer answer;
  };
  std::vector<Ahead> ahead;
  for (const auto& id : start.pushed) {
    if (ahead.size() == kPushedAhead) break;
    const int64_t since = since_for(*store, id);
    ahead.push_back({id, since, engine.service().submit_get(run.token, messages_path(id, since))});
  }
  auto answer = read_get("/api/conversations", listed.get());
  if (!answer) {
    give_back(memory, start);
    return fail(answer.error());
  }
  remove_unlisted(engine, run, stored_before, *answer);
  const Json conversations = shown_conversations(*store, list_field(*answer, "conversations"));
  // Read before the list entries are written: they are what the entries are compared with.
  const auto stored = read_stored(*store, conversations);
  {
    auto conn = store->lock();
    if (!conn) {
      log_dropped("conversation list");
      give_back(memory, start);
      return fail(kNotSignedIn);
    }
    for (const Json& c : conversations) {
      const db::ConversationRecord entry = conversation_from(c);
      if (!rewrites_nothing(entry, stored)) (void)db::upsert_conversation(*conn, entry);
    }
  }
  Answer friends = engine.service().submit_get(run.token, "/api/friends");
  Answer requests = engine.service().submit_get(run.token, "/api/friends/requests");
  const std::vector<Work> work = plan(conversations, stored, start);

  Outcomes outcomes;
  std::set<std::string> done;
  bool ahead_stored = false;
  for (Ahead& a : ahead) {
    auto w = std::find_if(work.begin(), work.end(), [&](const Work& w) { return w.id == a.id; });
    // Not listed: the store keeps only listed conversations' messages.
    if (w == work.end() || done.contains(a.id)) continue;
    done.insert(a.id);
    bool ok = true;
    if (w->members) {
      const bool read =
          write_members(*store, a.id, engine.service().api_get(run.token, members_path(a.id)));
      if (read) outcomes.members_read.insert(a.id);
      ok = read;
    }
    auto messages = read_get(messages_path(a.id, a.since), a.answer.get());
    if (messages) {
      ok = write_messages(engine, run, *w->conv, a.id, a.since, *messages) && ok;
      ahead_stored = true;
    } else {
      ok = false;
    }
    (ok ? outcomes.fetched : outcomes.failed).insert(a.id);
  }
  if (ahead_stored) engine.platform().emit("db-updated", nullptr);

  auto write_list = [&](Answer& answer, const char* path, std::string_view key, auto read,
                        auto replace) {
    auto got = read_get(path, answer.get());
    if (!got) return;
    std::vector<std::invoke_result_t<decltype(read)&, const Json&>> records;
    for (const Json& item : list_field(*got, key)) records.push_back(read(item));
    if (auto conn = store->lock()) {
      replace(*conn, records);
    } else {
      log_dropped(path);
    }
  };
  // A handful of requests out at once, the two lists among them at first; the lists are
  // written first, then each conversation in the order of the list.
  std::deque<Fetch> flying;
  size_t out = 2;
  bool lists_written = false;
  auto next = work.begin();
  for (;;) {
    while (next != work.end()) {
      if (cost(*next) == 0 || done.contains(next->id)) {
        ++next;
        continue;
      }
      if (!flying.empty() && out + cost(*next) > kRequestsAtOnce) break;
      flying.push_back(send_fetch(engine, run, *next));
      out += flying.back().requests();
      ++next;
    }
    if (!lists_written) {
      write_list(friends, "/api/friends", "friends", friend_from, db::replace_friends);
      write_list(requests, "/api/friends/requests", "requests", friend_request_from,
                 db::replace_friend_requests);
      lists_written = true;
      out -= 2;
      continue;
    }
    if (flying.empty()) break;
    Fetch& f = flying.front();
    finish_fetch(engine, run, f, outcomes);
    out -= f.requests();
    flying.pop_front();
  }
  end_run(memory, run, start, outcomes);

  engine.platform().emit("db-updated", nullptr);
  return Json(nullptr);
}

namespace {

void note_pushed_conversation(Engine& engine, const std::string& id) {
  Memory& mem = engine.memory();
  std::lock_guard lock(mem.mu);
  if (mem.pushed.size() < kPushedKept) mem.pushed.insert(id);
}

}  // namespace

void apply_pushed_change(Engine& engine, const realtime::SyncNeeded& change) {
  if (change.removed) {
    // The service says the user is out of a conversation (left, removed, dissolved).
    if (!change.conversation_id) return;
    leave_conversation(engine, engine.db().current(), *change.conversation_id);
    engine.platform().emit("db-updated", nullptr);
    return;
  }
  if (change.conversation_id) note_pushed_conversation(engine, *change.conversation_id);
  if (!change.mark) return;
  using Kind = realtime::MessageMark::Kind;
  const realtime::MessageMark& m = *change.mark;
  db::MessageRecord mark;
  mark.id = m.id;
  switch (m.kind) {
    case Kind::Edited:
      mark.content = m.content;
      mark.edited_at = m.edited_at.value_or(now_rfc3339());
      break;
    case Kind::Recalled:
      mark.recalled_at = now_rfc3339();
      break;
    case Kind::Burned:
      mark.burned_at = now_rfc3339();
      break;
  }
  (void)db::apply_marks(*engine.db().lock(), mark);
}

}  // namespace vorn::sync
