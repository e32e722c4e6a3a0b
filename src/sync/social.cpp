// Friend requests, conversation flags and sign-out.

#include "net/service_client.h"
#include "sync/operations.h"
#include "sync/readers.h"

namespace vorn::sync {

using net::error_text;
using net::is_success;

Expected<Json> send_friend_request(Engine& engine, const std::string& to_uid,
                                   const std::string& message) {
  auto token = db::session_token(*engine.db().current());
  if (!token) return fail(kNotSignedIn);
  auto answer = engine.service().send(*token, "POST", "/api/friends/requests",
                                      Json{{"to_user_id", to_uid}, {"message", message}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "发送失败"));
  return Json(nullptr);
}

Expected<Json> respond_friend_request(Engine& engine, int64_t req_id, bool accept) {
  auto token = db::session_token(*engine.db().current());
  if (!token) return fail(kNotSignedIn);
  const std::string path =
      "/api/friends/requests/" + std::to_string(req_id) + (accept ? "/accept" : "/reject");
  auto answer = engine.service().send(*token, "POST", path);
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail(error_text(answer->body, "操作失败"));
  (void)sync_all(engine);
  return Json(nullptr);
}

Expected<Json> set_conv_flag(Engine& engine, const std::string& conv_id, const std::string& flag,
                             bool value) {
  const db::StoreRef store = engine.db().current();
  auto token = db::session_token(*store);
  if (!token) return fail(kNotSignedIn);
  const bool pin = flag == "pin";
  auto answer =
      engine.service().send(*token, "POST", conversation_path(conv_id) + (pin ? "/pin" : "/mute"),
                            Json{{"value", value}});
  if (!answer) return fail(answer.error());
  if (!is_success(answer->status)) return fail("设置失败");
  write_then_tell(engine, *store, "flag", [&](db::Connection& conn) {
    (void)db::set_conversation_flag(
        conn, pin ? db::ConversationFlag::Pinned : db::ConversationFlag::Muted, value, conv_id);
  });
  return Json(nullptr);
}

Expected<Json> logout(Engine& engine) {
  auto conn = engine.db().lock();
  for (const char* key : {"token", "user"}) {
    if (auto st = db::kv_set(*conn, key, ""); !st) return fail(st.error());
  }
  return Json(nullptr);
}

}  // namespace vorn::sync
