#include "realtime/frames.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "net/fields.h"

namespace vorn::realtime {

namespace {

bool mentions(std::string_view frame, std::string_view word) {
  return frame.find(word) != std::string_view::npos;
}

// `data` of a parsed frame whose `type` is `type`.
std::optional<Json> data_if_typed(const Json& v, std::string_view type) {
  if (!v.is_object()) return std::nullopt;
  auto t = v.find("type");
  if (t == v.end() || !t->is_string() || t->get_ref<const std::string&>() != type)
    return std::nullopt;
  auto d = v.find("data");
  return d == v.end() ? Json(nullptr) : *d;
}

std::string string_or(const Json& data, const char* key, std::string fallback) {
  if (!data.is_object()) return fallback;
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::optional<MessageMark> mark_of(std::string_view type, const Json& data) {
  using Kind = MessageMark::Kind;
  if (type == "message_edited") {
    static const Json kNone = Json::object();
    const Json* m = &kNone;
    if (data.is_object()) {
      if (auto it = data.find("message"); it != data.end()) m = &*it;
    }
    auto id = net::int_field(*m, "id");
    auto content = net::string_field(*m, "content");
    if (!id || !content) return std::nullopt;
    return MessageMark{Kind::Edited, *id, std::move(*content), net::string_field(*m, "edited_at")};
  }
  if (type != "message_recalled" && type != "message_burned") return std::nullopt;
  auto id = net::int_field(data, "message_id");
  if (!id) return std::nullopt;
  return MessageMark{type == "message_recalled" ? Kind::Recalled : Kind::Burned, *id, {}, {}};
}

}  // namespace

FrameAction classify_frame(std::string_view frame) {
  static constexpr std::pair<std::string_view, const char*> kForwarded[] = {
      {"poll_updated", "poll-updated"},
      {"notification_new", "notification-new"},
  };
  const bool typing = mentions(frame, "typing");
  const bool notice = mentions(frame, "admin_notice");
  // Message changes are put on stored copies, and a frame naming a conversation has it fetched
  // first, or taken out of the store when the user is no longer in it.
  const bool change = mentions(frame, "message_") || mentions(frame, "conversation_id");
  const bool forwarded = std::any_of(std::begin(kForwarded), std::end(kForwarded),
                                     [&](const auto& f) { return mentions(frame, f.first); });
  if (!typing && !notice && !change && !forwarded) return SyncNeeded{};
  // One parse serves every reading below.
  Json value = read_json(frame);
  if (typing) {
    if (auto data = data_if_typed(value, "typing")) return PeerTyping{std::move(*data)};
  }
  if (notice) {
    if (auto data = data_if_typed(value, "admin_notice")) {
      std::string title = string_or(*data, "title", "");
      if (title.empty()) title = "Vorn";
      std::string body = string_or(*data, "text", "");
      return AdminNotice{std::move(*data), std::move(title), std::move(body)};
    }
  }
  SyncNeeded out;
  if (value.is_discarded() || !value.is_object()) return out;
  for (const auto& [type, event] : kForwarded) {
    if (!mentions(frame, type)) continue;
    if (auto data = data_if_typed(value, type)) {
      out.page = PageEvent{event, std::move(*data)};
      break;
    }
  }
  if (!change) return out;
  const std::string type = string_or(value, "type", "");
  const auto data_it = value.find("data");
  const Json data = data_it == value.end() ? Json(nullptr) : *data_it;
  if (auto id = net::string_field(data, "conversation_id"); id && !id->empty())
    out.conversation_id = std::move(*id);
  out.removed = type == "conversation_removed";
  if (!out.removed) out.mark = mark_of(type, data);
  return out;
}

}  // namespace vorn::realtime
