#include "sync/readers.h"

#include "net/http.h"

namespace vorn::sync {

db::ConversationRecord conversation_from(const Json& c) {
  db::ConversationRecord r;
  r.id = string_field(c, "id").value_or("");
  r.type = string_field(c, "type").value_or("single");
  r.name = string_field(c, "name");
  r.unread = int_field(c, "unread").value_or(0);
  if (c.is_object()) {
    if (auto it = c.find("last_message"); it != c.end()) {
      r.last_message_text = string_field(*it, "content");
    }
  }
  r.last_message_at = string_field(c, "last_message_at");
  r.muted = bool_field(c, "muted").value_or(false);
  r.pinned = bool_field(c, "pinned").value_or(false);
  r.member_count = int_field(c, "member_count").value_or(0);
  r.avatar_url = string_field(c, "avatar_url");
  return r;
}

db::FriendRecord friend_from(const Json& f) {
  return {string_field(f, "id").value_or(""), string_field(f, "username").value_or(""),
          string_field(f, "nickname"),        string_field(f, "avatar_url"),
          string_field(f, "signature"),       string_field(f, "remark")};
}

db::FriendRequestRecord friend_request_from(const Json& r) {
  static const Json kNoSender = Json::object();
  const Json* from = &kNoSender;
  if (r.is_object()) {
    if (auto it = r.find("from"); it != r.end()) from = &*it;
  }
  return {int_field(r, "id").value_or(0),
          string_field(*from, "id").value_or(""),
          string_field(*from, "username").value_or(""),
          string_field(*from, "nickname"),
          string_field(r, "message"),
          string_field(r, "created_at").value_or("")};
}

db::MemberRecord member_from(const Json& m) {
  return {string_field(m, "id").value_or(""), string_field(m, "username").value_or(""),
          string_field(m, "nickname"), string_field(m, "avatar_url")};
}

db::MessageRecord message_from(const Json& m, const std::string& conv_id) {
  db::MessageRecord r;
  r.id = int_field(m, "id").value_or(0);
  r.conversation_id = conv_id;
  r.sender_id = string_field(m, "sender_id").value_or("");
  r.type = string_field(m, "type").value_or("text");
  r.content = string_field(m, "content").value_or("");
  r.created_at = string_field(m, "created_at").value_or("");
  r.media_url = string_field(m, "media_url");
  r.reply_to = int_field(m, "reply_to_message_id");
  r.recalled_at = string_field(m, "recalled_at");
  r.edited_at = string_field(m, "edited_at");
  r.burn_after_reading = bool_field(m, "burn_after_reading").value_or(false);
  r.burned_at = string_field(m, "burned_at");
  return r;
}

std::string conversation_path(std::string_view conv_id) {
  return "/api/conversations/" + http::encode_segment(conv_id);
}

}  // namespace vorn::sync
