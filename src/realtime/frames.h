#pragma once

// What one text frame pushed by the service asks of the host, decided without touching the host
// so that it can be checked (and fuzzed) on its own.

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

// Anything else, malformed frames included: a sign that something changed on the service.
// `change` holds the parsed frame when it may carry a message change to put on a stored copy or
// name the conversation that changed.
struct SyncNeeded {
  std::optional<Json> change;
};

using FrameAction = std::variant<PeerTyping, AdminNotice, SyncNeeded>;

// Frames are parsed only when they mention a type the host reads, and never beyond the JSON
// nesting limit: a frame nested deeper counts as malformed.
FrameAction classify_frame(std::string_view frame);

// A service change the page follows itself (poll tallies, new notifications): the frame's `data`
// goes to the page under `event`. Such a frame still asks for a sync like any other.
struct PageEvent {
  const char* event;
  Json data;
};

// The page event a frame carries: `poll_updated` as "poll-updated", `notification_new` as
// "notification-new"; nothing for any other frame or a malformed one.
std::optional<PageEvent> page_event_of(std::string_view frame);

}  // namespace vorn::realtime
