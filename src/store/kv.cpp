// The key-value store and favorites.

#include "base/text.h"
#include "store/store.h"

namespace vorn::db {

namespace {

constexpr const char* kKvGet = "SELECT value FROM kv WHERE key = $1";
constexpr const char* kKvDelete = "DELETE FROM kv WHERE key = $1";
constexpr const char* kKvSet =
    "INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";
constexpr const char* kFavAdd =
    "INSERT OR REPLACE INTO favorites (item_type, item_id, conv_id, snapshot, sender_name, "
    "created_at)\n         VALUES ($1, $2, $3, $4, $5, $6)";
constexpr const char* kFavRemove = "DELETE FROM favorites WHERE item_type = $1 AND item_id = $2";
constexpr const char* kFavIs = "SELECT 1 FROM favorites WHERE item_type = $1 AND item_id = $2";
constexpr const char* kFavList =
    "SELECT id, item_type, item_id, conv_id, snapshot, sender_name, created_at FROM favorites "
    "ORDER BY id DESC";

}  // namespace

std::optional<std::string> kv_get(Connection& conn, const std::string& key) {
  auto value = sql::query_first(
      conn, kKvGet, [](Row& r) { return r.text(0); }, key);
  if (!value || !*value) return std::nullopt;
  return (*value)->get<std::string>();
}

Status kv_set(Connection& conn, const std::string& key, const std::string& value) {
  return sql::execute(conn, kKvSet, key, value);
}

Status kv_delete(Connection& conn, const std::string& key) {
  return sql::execute(conn, kKvDelete, key);
}

std::string current_user_id(Connection& conn) {
  auto user = kv_get(conn, "user");
  if (!user) return "";
  Json parsed = read_json(*user);
  if (!parsed.is_object()) return "";
  auto it = parsed.find("id");
  return it != parsed.end() && it->is_string() ? it->get<std::string>() : "";
}

void add_favorite(Connection& conn, const FavoriteInput& fav) {
  (void)sql::execute(conn, kFavAdd, fav.item_type, fav.item_id, fav.conv_id, fav.snapshot,
                     fav.sender_name, now_rfc3339());
}

void remove_favorite(Connection& conn, const std::string& item_type, int64_t item_id) {
  (void)sql::execute(conn, kFavRemove, item_type, item_id);
}

bool is_favorited(Connection& conn, const std::string& item_type, int64_t item_id) {
  auto found = sql::query_first(
      conn, kFavIs, [](Row&) { return true; }, item_type, item_id);
  return found && found->has_value();
}

Json get_favorites(Connection& conn) {
  Json out = Json::array();
  (void)sql::for_each_row(conn, kFavList, [&](Row& r) {
    Json fav = {{"id", r.integer(0)},      {"item_type", r.text(1)},
                {"item_id", r.integer(2)}, {"conv_id", r.opt_text(3)},
                {"snapshot", r.text(4)},   {"sender_name", r.opt_text(5)},
                {"created_at", r.text(6)}};
    if (r.ok()) out.push_back(std::move(fav));
  });
  return out;
}

std::optional<std::string> session_token(Connection& conn) {
  auto token = kv_get(conn, "token");
  if (!token || token->empty()) return std::nullopt;
  return token;
}

std::optional<std::string> session_token(Store& store) {
  auto conn = store.lock();
  if (!conn) return std::nullopt;
  return session_token(*conn);
}

}  // namespace vorn::db
