#include "store/commands.h"

#include <algorithm>

namespace vorn::db {

void register_commands(CommandTable& t, DbState& db, Platform& platform,
                       const std::optional<std::string>& boot_error,
                       std::vector<ReservedKey> reserved) {
  using namespace arg;
  auto refusal = [reserved = std::move(reserved)](const std::string& key) -> const std::string* {
    auto it = std::find_if(reserved.begin(), reserved.end(),
                           [&key](const ReservedKey& r) { return r.key == key; });
    return it == reserved.end() ? nullptr : &it->refusal;
  };
  t.add<Str, Str>("kv_set", Lane::Inline, {"key", "value"},
                  [&db, refusal](std::string key, std::string value) {
                    if (auto* why = refusal(key)) return reply_err(*why);
                    auto st = kv_set(*db.lock(), key, value);
                    return st ? reply_ok() : reply_err(st.error());
                  });
  t.add<Str>("kv_get", Lane::Inline, {"key"}, [&db, refusal](std::string key) {
    if (auto* why = refusal(key)) return reply_err(*why);
    auto v = kv_get(*db.lock(), key);
    return reply_ok(v ? Json(*v) : Json(nullptr));
  });
  // A store found damaged after a sound opening is reported like one that could not be opened.
  t.add<>("boot_error", Lane::Inline, {}, [&db, &boot_error] {
    if (boot_error) return reply_ok(*boot_error);
    const auto damage = db.lock()->damage();
    return reply_ok(damage ? Json(*damage) : Json(nullptr));
  });
  t.add<Str>("use_user", Lane::Inline, {"uid"}, [&db, &platform](std::string uid) {
    auto st = use_user(db, platform.app_data_dir(), uid);
    return st ? reply_ok() : reply_err(st.error());
  });
  t.add<>("local_conversations", Lane::Inline, {},
          [&db] { return reply_from(local_conversations(*db.lock())); });
  t.add<Str, OptInt>("local_messages", Lane::Inline, {"convId", "limit"},
                     [&db](std::string conv, std::optional<int64_t> limit) {
                       return reply_from(local_messages(*db.lock(), conv, limit.value_or(100)));
                     });
  t.add<Str>("search_messages", Lane::Inline, {"q"},
             [&db](std::string q) { return reply_from(search_messages(*db.lock(), q)); });
  t.add<Str, Str, Str>("search_conv_messages", Lane::Inline, {"convId", "q", "kind"},
                       [&db](std::string conv, std::string q, std::string kind) {
                         return reply_from(search_conv_messages(*db.lock(), conv, q, kind));
                       });
  // Both may delete many thousands of messages: a worker does it, a slice per hold of the lock,
  // on the local lane so that a stalled service cannot hold them up.
  t.add<Str>("clear_conv_history", Lane::Local, {"convId"},
             [&db](std::string conv) { return reply_ok(clear_conv_history(db, conv)); });
  t.add<Str>("delete_conversation", Lane::Local, {"convId"}, [&db, &platform](std::string conv) {
    auto st = remove_conversation(db, conv, Leaving::Hidden);
    if (!st) return reply_err(st.error());
    platform.emit("db-updated", nullptr);
    return reply_ok();
  });
  t.add<Str, Int, OptStr, Str, Str>(
      "add_favorite", Lane::Inline, {"itemType", "itemId", "convId", "snapshot", "senderName"},
      [&db](std::string type, int64_t id, std::optional<std::string> conv, std::string snapshot,
            std::string sender) {
        add_favorite(*db.lock(), {std::move(type), id, std::move(conv), std::move(snapshot),
                                  std::move(sender)});
        return reply_ok();
      });
  t.add<Str, Int>("remove_favorite", Lane::Inline, {"itemType", "itemId"},
                  [&db](std::string type, int64_t id) {
                    remove_favorite(*db.lock(), type, id);
                    return reply_ok();
                  });
  t.add<Str, Int>(
      "is_favorited", Lane::Inline, {"itemType", "itemId"},
      [&db](std::string type, int64_t id) { return reply_ok(is_favorited(*db.lock(), type, id)); });
  t.add<>("get_favorites", Lane::Inline, {}, [&db] { return reply_ok(get_favorites(*db.lock())); });
  t.add<>("local_friends", Lane::Inline, {},
          [&db] { return reply_from(local_friends(*db.lock())); });
  t.add<>("local_friend_requests", Lane::Inline, {},
          [&db] { return reply_from(local_friend_requests(*db.lock())); });
  t.add<Str>("local_conv_members", Lane::Inline, {"convId"},
             [&db](std::string conv) { return reply_from(local_conv_members(*db.lock(), conv)); });
}

}  // namespace vorn::db
