#include "realtime/frames.h"

#include <utility>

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

}  // namespace

FrameAction classify_frame(std::string_view frame) {
  const bool typing = mentions(frame, "typing");
  const bool notice = mentions(frame, "admin_notice");
  // Message changes are put on stored copies, and a frame naming a conversation has it fetched
  // first, or taken out of the store when the user is no longer in it.
  const bool change = mentions(frame, "message_") || mentions(frame, "conversation_id");
  if (!typing && !notice && !change) return SyncNeeded{};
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
  if (change && !value.is_discarded()) return SyncNeeded{std::move(value)};
  return SyncNeeded{};
}

std::optional<PageEvent> page_event_of(std::string_view frame) {
  static constexpr std::pair<std::string_view, const char*> kForwarded[] = {
      {"poll_updated", "poll-updated"},
      {"notification_new", "notification-new"},
  };
  for (const auto& [type, event] : kForwarded) {
    if (!mentions(frame, type)) continue;
    if (auto data = data_if_typed(read_json(frame), type))
      return PageEvent{event, std::move(*data)};
  }
  return std::nullopt;
}

}  // namespace vorn::realtime
