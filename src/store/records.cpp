// Store writes and the local reads as the web UI receives them.

#include "store/store.h"

namespace vorn::db {

namespace {

constexpr const char* kStoreMessage =
    "INSERT OR IGNORE INTO messages (id, conversation_id, sender_id, type, content, created_at, "
    "media_url, reply_to_message_id, recalled_at, edited_at, burn_after_reading, burned_at)\n"
    "         VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12)";
// A burnt message keeps its placeholder: an edit arriving later must not bring the text back.
constexpr const char* kApplyEdit =
    "UPDATE messages SET content = $1, edited_at = $2 WHERE id = $3 AND burned_at IS NULL";
constexpr const char* kApplyBurn =
    "UPDATE messages SET burned_at = $1, content = '[已焚毁]', media_url = NULL WHERE id = $2 AND "
    "burned_at IS NULL";
constexpr const char* kApplyRecall =
    "UPDATE messages SET recalled_at = $1 WHERE id = $2 AND recalled_at IS NULL";
constexpr const char* kUpsertConversation =
    "INSERT INTO conversations (id, type, name, unread, last_message_text, last_message_at, muted, "
    "pinned, member_count, avatar_url, updated_at)\n"
    "         VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,datetime('now'))\n"
    "         ON CONFLICT(id) DO UPDATE SET type=excluded.type, name=excluded.name, "
    "unread=excluded.unread,\n"
    "           last_message_text=excluded.last_message_text, "
    "last_message_at=excluded.last_message_at,\n"
    "           muted=excluded.muted, pinned=excluded.pinned, member_count=excluded.member_count, "
    "avatar_url=excluded.avatar_url, updated_at=datetime('now')";
constexpr const char* kDeleteFriends = "DELETE FROM friends";
constexpr const char* kInsertFriend =
    "INSERT OR REPLACE INTO friends (user_id, username, nickname, avatar_url, signature, remark) "
    "VALUES ($1,$2,$3,$4,$5,$6)";
constexpr const char* kDeleteRequests = "DELETE FROM friend_requests";
constexpr const char* kInsertRequest =
    "INSERT OR REPLACE INTO friend_requests (id, from_uid, username, nickname, message, "
    "created_at) VALUES ($1,$2,$3,$4,$5,$6)";
constexpr const char* kDeleteMembers = "DELETE FROM conv_members WHERE conv_id = $1";
constexpr const char* kInsertMember =
    "INSERT OR REPLACE INTO conv_members (conv_id, user_id, username, nickname, avatar_url) "
    "VALUES ($1,$2,$3,$4,$5)";
constexpr const char* kSetPinned = "UPDATE conversations SET pinned = $1 WHERE id = $2";
constexpr const char* kSetMuted = "UPDATE conversations SET muted = $1 WHERE id = $2";
constexpr const char* kOutboxAdd =
    "INSERT INTO outbox (conv_id, content, kind, media_url, reply_to, created_at, burn, client_id) "
    "VALUES ($1,$2,$3,$4,$5,$6,$7,$8)";
constexpr const char* kOutboxAll =
    "SELECT id, conv_id, content, kind, media_url, reply_to, created_at, attempts, burn, "
    "client_id FROM outbox ORDER BY id ASC";
constexpr const char* kOutboxForConv =
    "SELECT id, conv_id, content, kind, media_url, reply_to, created_at, attempts, burn, "
    "client_id FROM outbox WHERE conv_id = $1 ORDER BY id ASC";
constexpr const char* kOutboxSetClientId =
    "UPDATE outbox SET client_id = $1 WHERE id = $2 AND client_id IS NULL";
constexpr const char* kOutboxGet =
    "SELECT id, conv_id, content, kind, media_url, reply_to, created_at, attempts, burn, "
    "client_id FROM outbox WHERE id = $1";
constexpr const char* kOutboxBump = "UPDATE outbox SET attempts = attempts + 1 WHERE id = $1";
constexpr const char* kOutboxDelete = "DELETE FROM outbox WHERE id = $1";
constexpr const char* kMaxMessageId =
    "SELECT COALESCE(MAX(id), 0) FROM messages WHERE conversation_id = $1";
constexpr const char* kCachedMediaUrls =
    "SELECT DISTINCT media_url FROM messages WHERE media_url IS NOT NULL AND media_url != '' AND "
    "id > 0";
constexpr const char* kLocalEdit =
    "UPDATE messages SET content = $1, edited_at = datetime('now') WHERE id = $2";
constexpr const char* kLocalBurn =
    "UPDATE messages SET burned_at = datetime('now'), content = '[burned]', media_url = NULL WHERE "
    "id = $1";

constexpr const char* kLocalConversations =
    "SELECT id, type, name, unread, last_message_text, last_message_at, muted, pinned, "
    "member_count, avatar_url FROM conversations ORDER BY pinned DESC, "
    "datetime(COALESCE(last_message_at, updated_at)) DESC";
constexpr const char* kLocalMessages =
    "SELECT id, conversation_id, sender_id, type, content, created_at, media_url, "
    "reply_to_message_id, recalled_at, edited_at, burn_after_reading, burned_at FROM messages "
    "WHERE conversation_id = $1 ORDER BY id DESC LIMIT $2";
constexpr const char* kClearMessages = "DELETE FROM messages WHERE conversation_id = ?1";
constexpr const char* kClearPreview =
    "UPDATE conversations SET last_message_text = NULL, last_message_at = NULL WHERE id = ?1";
constexpr const char* kLocalFriends =
    "SELECT user_id, username, nickname, avatar_url, signature, remark FROM friends ORDER BY "
    "username";
constexpr const char* kLocalFriendRequests =
    "SELECT id, from_uid, username, nickname, message, created_at FROM friend_requests ORDER BY "
    "id DESC";
constexpr const char* kConversationAfterSend =
    "SELECT type, name, muted, pinned, member_count, avatar_url FROM conversations WHERE id = "
    "$1";
constexpr const char* kLocalConvMembers =
    "SELECT user_id, username, nickname, avatar_url FROM conv_members WHERE conv_id = $1";

// A stored message as the page reads it, through the one builder of that shape. A row with a
// value of another type is marked by the reads and left out by the caller.
Json message_row_json(Row& r) {
  const Json id = r.integer(0), conv = r.text(1), sender = r.text(2), type = r.text(3),
             content = r.text(4), created = r.text(5), media = r.opt_text(6),
             reply = r.opt_integer(7), recalled = r.opt_text(8), edited = r.opt_text(9),
             burn = r.boolean(10), burned = r.opt_text(11);
  if (!r.ok()) return nullptr;
  auto opt_text = [](const Json& v) {
    return v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
  };
  MessageRecord m;
  m.id = id.get<int64_t>();
  m.conversation_id = conv.get<std::string>();
  m.sender_id = sender.get<std::string>();
  m.type = type.get<std::string>();
  m.content = content.get<std::string>();
  m.created_at = created.get<std::string>();
  m.media_url = opt_text(media);
  m.reply_to = reply.is_null() ? std::nullopt : std::optional<int64_t>(reply.get<int64_t>());
  m.recalled_at = opt_text(recalled);
  m.edited_at = opt_text(edited);
  m.burn_after_reading = burn.get<bool>();
  m.burned_at = opt_text(burned);
  return db::message_json(m);
}

// Reads the columns of the outbox statements.
template <class... Args>
Expected<std::vector<OutboxRow>> outbox_rows(Connection& conn, const char* sql,
                                             const Args&... args) {
  std::vector<OutboxRow> out;
  auto st = sql::for_each_row(
      conn, sql,
      [&](Row& r) {
        Json id = r.integer(0), conv = r.text(1), content = r.text(2), kind = r.text(3);
        Json media = r.opt_text(4), reply = r.opt_integer(5), created = r.text(6);
        Json attempts = r.integer(7);
        Json burn = r.boolean(8), client_id = r.opt_text(9);
        if (!r.ok()) return;
        OutboxRow row;
        row.id = id.get<int64_t>();
        row.conv_id = conv.get<std::string>();
        row.content = content.get<std::string>();
        row.kind = kind.get<std::string>();
        if (!media.is_null()) row.media_url = media.get<std::string>();
        if (!reply.is_null()) row.reply_to = reply.get<int64_t>();
        row.created_at = created.get<std::string>();
        row.attempts = attempts.get<int64_t>();
        row.burn = burn.get<bool>();
        if (!client_id.is_null()) row.client_id = client_id.get<std::string>();
        out.push_back(std::move(row));
      },
      args...);
  if (!st) return fail(st.error());
  return out;
}

}  // namespace

Status store_message(Connection& conn, const MessageRecord& m) {
  auto inserted = sql::execute(conn, kStoreMessage, m.id, m.conversation_id, m.sender_id, m.type,
                               m.content, m.created_at, m.media_url, m.reply_to, m.recalled_at,
                               m.edited_at, m.burn_after_reading, m.burned_at);
  if (!inserted) return inserted;
  // Failing to index now only leaves more for the next search.
  (void)apply_search_queue_when_long(conn);
  return apply_marks(conn, m);
}

Status store_messages(Connection& conn, const std::vector<MessageRecord>& messages) {
  sql::Transaction tx(conn);
  // Inside a caller's transaction the page simply joins it.
  const bool own = sqlite3_get_autocommit(conn.raw()) != 0;
  if (own) {
    if (auto st = tx.begin(); !st) return st;
  }
  for (const auto& m : messages) (void)store_message(conn, m);
  if (!own) return ok_status();
  if (auto st = tx.commit(); !st) return st;
  (void)apply_search_queue_when_long(conn);
  return ok_status();
}

Status apply_marks(Connection& conn, const MessageRecord& m) {
  if (m.edited_at) (void)sql::execute(conn, kApplyEdit, m.content, *m.edited_at, m.id);
  if (m.burned_at) {
    if (auto st = sql::execute(conn, kApplyBurn, *m.burned_at, m.id); !st) return st;
  }
  if (m.recalled_at) {
    if (auto st = sql::execute(conn, kApplyRecall, *m.recalled_at, m.id); !st) return st;
  }
  return ok_status();
}

Status upsert_conversation(Connection& conn, const ConversationRecord& c) {
  return sql::execute(conn, kUpsertConversation, c.id, c.type, c.name, c.unread,
                      c.last_message_text, c.last_message_at, c.muted, c.pinned, c.member_count,
                      c.avatar_url);
}

void replace_friends(Connection& conn, const std::vector<FriendRecord>& friends) {
  (void)sql::execute(conn, kDeleteFriends);
  for (const auto& f : friends) {
    (void)sql::execute(conn, kInsertFriend, f.user_id, f.username, f.nickname, f.avatar_url,
                       f.signature, f.remark);
  }
}

void replace_friend_requests(Connection& conn, const std::vector<FriendRequestRecord>& requests) {
  (void)sql::execute(conn, kDeleteRequests);
  for (const auto& r : requests) {
    (void)sql::execute(conn, kInsertRequest, r.id, r.from_uid, r.username, r.nickname, r.message,
                       r.created_at);
  }
}

void replace_conv_members(Connection& conn, const std::string& conv_id,
                          const std::vector<MemberRecord>& members) {
  (void)sql::execute(conn, kDeleteMembers, conv_id);
  for (const auto& m : members) {
    (void)sql::execute(conn, kInsertMember, conv_id, m.user_id, m.username, m.nickname,
                       m.avatar_url);
  }
}

Status set_conversation_flag(Connection& conn, ConversationFlag flag, bool value,
                             const std::string& conv_id) {
  const char* sql = flag == ConversationFlag::Pinned ? kSetPinned : kSetMuted;
  return sql::execute(conn, sql, value, conv_id);
}

Expected<int64_t> outbox_add(Connection& conn, const OutboxInput& row) {
  auto st = sql::execute(conn, kOutboxAdd, row.conv_id, row.content, row.kind, row.media_url,
                         row.reply_to, row.created_at, row.burn, row.client_id);
  if (!st) return fail(st.error());
  return static_cast<int64_t>(sqlite3_last_insert_rowid(conn.raw()));
}

Expected<std::vector<OutboxRow>> outbox_list_all(Connection& conn) {
  return outbox_rows(conn, kOutboxAll);
}

Expected<std::vector<OutboxRow>> outbox_list_for_conversation(Connection& conn,
                                                              const std::string& conv_id) {
  return outbox_rows(conn, kOutboxForConv, conv_id);
}

Status outbox_set_client_id(Connection& conn, int64_t id, const std::string& client_id) {
  return sql::execute(conn, kOutboxSetClientId, client_id, id);
}

Expected<std::optional<OutboxRow>> outbox_get(Connection& conn, int64_t id) {
  auto rows = outbox_rows(conn, kOutboxGet, id);
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<OutboxRow>();
  return std::optional<OutboxRow>(std::move(rows->front()));
}

Status outbox_bump_attempts(Connection& conn, int64_t id) {
  return sql::execute(conn, kOutboxBump, id);
}

Status outbox_delete(Connection& conn, int64_t id) { return sql::execute(conn, kOutboxDelete, id); }

Expected<int64_t> max_message_id(Connection& conn, const std::string& conv_id) {
  auto max = sql::query_first(
      conn, kMaxMessageId, [](Row& r) { return r.integer(0); }, conv_id);
  if (!max) return fail(max.error());
  return *max ? (*max)->get<int64_t>() : int64_t{0};
}

Expected<std::vector<std::string>> cached_media_urls(Connection& conn) {
  auto rows = sql::query_rows(conn, kCachedMediaUrls, [](Row& r) { return r.text(0); });
  if (!rows) return fail(rows.error());
  std::vector<std::string> out;
  for (auto& u : *rows) out.push_back(u.get<std::string>());
  return out;
}

Status local_edit(Connection& conn, const std::string& content, int64_t id) {
  return sql::execute(conn, kLocalEdit, content, id);
}

Status local_burn(Connection& conn, int64_t id) { return sql::execute(conn, kLocalBurn, id); }

Json message_json(const MessageRecord& m) {
  auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"id", m.id},
              {"conversation_id", m.conversation_id},
              {"sender_id", m.sender_id},
              {"type", m.type},
              {"content", m.content},
              {"created_at", m.created_at},
              {"mediaUrl", opt(m.media_url)},
              {"replyTo", opt(m.reply_to)},
              {"recalledAt", opt(m.recalled_at)},
              {"editedAt", opt(m.edited_at)},
              {"burnAfterReading", m.burn_after_reading},
              {"burnedAt", opt(m.burned_at)}};
}

Json pending_message_json(const OutboxRow& row, const std::string& sender_id) {
  MessageRecord m;
  m.id = -row.id;
  m.conversation_id = row.conv_id;
  m.sender_id = sender_id;
  m.type = row.kind;
  m.content = row.content;
  m.created_at = row.created_at;
  m.media_url = row.media_url;
  m.reply_to = row.reply_to;
  m.burn_after_reading = row.burn;
  return message_json(m);
}

ConversationRecord conversation_after_send(Connection& conn, const MessageRecord& m) {
  ConversationRecord c;
  c.id = m.conversation_id;
  c.last_message_text = m.content;
  c.last_message_at = m.created_at;
  auto st = conn.prepare(kConversationAfterSend);
  if (!st) return c;
  st->bind_all(c.id);
  auto has = st->step();
  if (!has || !*has) return c;
  sqlite3_stmt* s = st->raw();
  if (sqlite3_column_type(s, 0) == SQLITE_TEXT) {
    c.type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  if (sqlite3_column_type(s, 1) == SQLITE_TEXT) {
    c.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
  }
  c.muted = sqlite3_column_int64(s, 2) != 0;
  c.pinned = sqlite3_column_int64(s, 3) != 0;
  c.member_count = sqlite3_column_int64(s, 4);
  if (sqlite3_column_type(s, 5) == SQLITE_TEXT) {
    c.avatar_url = reinterpret_cast<const char*>(sqlite3_column_text(s, 5));
  }
  return c;
}

Expected<Json> local_conversations(Connection& conn) {
  return sql::query_rows(conn, kLocalConversations, [](Row& r) {
    return Json{{"id", r.text(0)},
                {"type", r.text(1)},
                {"name", r.opt_text(2)},
                {"unread", r.integer(3)},
                {"last_message_text", r.opt_text(4)},
                {"last_message_at", r.opt_text(5)},
                {"muted", r.boolean(6)},
                {"pinned", r.boolean(7)},
                {"memberCount", r.integer(8)},
                {"avatar_url", r.opt_text(9)}};
  });
}

Expected<Json> local_messages(Connection& conn, const std::string& conv_id, int64_t limit) {
  auto stored = sql::query_rows(conn, kLocalMessages, message_row_json, conv_id, limit);
  if (!stored) return stored;
  Json out = Json::array();
  for (auto it = stored->rbegin(); it != stored->rend(); ++it) out.push_back(std::move(*it));
  const std::string me = current_user_id(conn);
  if (auto pending = outbox_list_for_conversation(conn, conv_id)) {
    for (const auto& row : *pending) out.push_back(pending_message_json(row, me));
  }
  return out;
}

int64_t clear_conv_history(Connection& conn, const std::string& conv_id) {
  // The cursor keeps the service from handing the cleared messages back on the next sync.
  if (auto max = max_message_id(conn, conv_id); max && *max > 0) {
    (void)kv_set(conn, "cursor:" + conv_id, std::to_string(*max));
  }
  int64_t deleted = 0;
  if (sql::execute(conn, kClearMessages, conv_id)) deleted = conn.changes();
  (void)sql::execute(conn, kClearPreview, conv_id);
  return deleted;
}

Expected<Json> local_friends(Connection& conn) {
  return sql::query_rows(conn, kLocalFriends, [](Row& r) {
    return Json{{"user_id", r.text(0)},       {"username", r.text(1)},
                {"nickname", r.opt_text(2)},  {"avatar_url", r.opt_text(3)},
                {"signature", r.opt_text(4)}, {"remark", r.opt_text(5)}};
  });
}

Expected<Json> local_friend_requests(Connection& conn) {
  return sql::query_rows(conn, kLocalFriendRequests, [](Row& r) {
    return Json{{"id", r.integer(0)},        {"from_uid", r.text(1)},    {"username", r.text(2)},
                {"nickname", r.opt_text(3)}, {"message", r.opt_text(4)}, {"created_at", r.text(5)}};
  });
}

Expected<Json> local_conv_members(Connection& conn, const std::string& conv_id) {
  return sql::query_rows(
      conn, kLocalConvMembers,
      [](Row& r) {
        return Json{{"user_id", r.text(0)},
                    {"username", r.text(1)},
                    {"nickname", r.opt_text(2)},
                    {"avatar_url", r.opt_text(3)}};
      },
      conv_id);
}

}  // namespace vorn::db
