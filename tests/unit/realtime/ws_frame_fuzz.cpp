// libFuzzer target for the reading of frames the service pushes: no frame may crash it, a
// notice or typing event only comes from a frame that says so, and what goes on to the page
// stays within the nesting limit.
//
// A short bounded run is part of the tests; for a longer one:
//   build/tests/ws_frame_fuzz -dict=tests/unit/realtime/ws_frame_fuzz.dict -max_total_time=600
//   CORPUS_DIR

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "realtime/frames.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// What is handed on must read back as the same value, under the same limit.
void check_passable(const vorn::Json& data) {
  const std::string text = vorn::to_wire(data);
  const vorn::Json again = vorn::read_json(text);
  check(!again.is_discarded());
  check(vorn::to_wire(again) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  const auto action = vorn::realtime::classify_frame(frame);
  if (const auto* typing = std::get_if<vorn::realtime::PeerTyping>(&action)) {
    check(frame.find("typing") != std::string_view::npos);
    check_passable(typing->data);
  } else if (const auto* notice = std::get_if<vorn::realtime::AdminNotice>(&action)) {
    check(frame.find("admin_notice") != std::string_view::npos);
    check(!notice->title.empty());
    check_passable(notice->data);
  } else {
    const auto& sync = std::get<vorn::realtime::SyncNeeded>(action);
    if (sync.conversation_id || sync.mark || sync.removed) {
      check(frame.find("message_") != std::string_view::npos ||
            frame.find("conversation_id") != std::string_view::npos);
    }
    if (sync.conversation_id) check(!sync.conversation_id->empty());
    if (sync.removed) check(!sync.mark);
    if (sync.page) {
      check(frame.find("poll_updated") != std::string_view::npos ||
            frame.find("notification_new") != std::string_view::npos);
      check_passable(sync.page->data);
    }
  }
  return 0;
}
