#pragma once

// What one text frame pushed by the service asks of the host, decided without touching the host
// so that it can be checked (and fuzzed) on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::realtime {

// A typing notice: `data` goes to the page as it came (null when the frame has none).
struct PeerTyping {
  Json data;
};

// An operator notice: `data` goes to the page as it came, and a desktop notification is shown
// with `title` and `body` unless the main window has the focus.
struct AdminNotice {
  Json data;
  std::string title;
  std::string body;
};

// A change pushed for a message the store may hold, to be put on the stored copy: the
// incremental fetch never asks again for a message it already holds.
struct MessageMark {
  enum class Kind { Recalled, Burned, Edited };
  Kind kind;
  int64_t id;
  // Edited only: the new text and, when the frame gives it, when it was edited.
  std::string content;
  std::optional<std::string> edited_at;
};

// A service change the page follows itself (poll tallies, new notifications): the frame's
// `data` goes to the page under `event`.
struct PageEvent {
  const char* event;
  Json data;
};

// Anything else, malformed frames included: a sign that something changed on the service, so a
// full sync is owed. What the frame says beyond that is read here, once.
struct SyncNeeded {
  // The conversation the frame names (`data.conversation_id`, not empty): fetched first.
  std::optional<std::string> conversation_id;
  // `conversation_removed`: the user left, was removed, or the group was dissolved.
  bool removed = false;
  std::optional<MessageMark> mark;
  // `poll_updated` as "poll-updated", `notification_new` as "notification-new".
  std::optional<PageEvent> page;
};

using FrameAction = std::variant<PeerTyping, AdminNotice, SyncNeeded>;

// Every frame type the host reads is recognised here and nowhere else. Frames are parsed only
// when they mention a type the host reads, and never beyond the JSON nesting limit: a frame
// nested deeper counts as malformed.
FrameAction classify_frame(std::string_view frame);

}  // namespace vorn::realtime
