#pragma once

// The door between a window and the host while the store opens: page requests that arrive
// before the host is set up wait here in their order and go to it once it is, and the start
// page's early questions get no answer until then. Every window backend uses it from its window
// thread only.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/host.h"

namespace vorn {

class SetupGate {
 public:
  explicit SetupGate(Host& host) : host_(host) {}

  // Runs the call now when the host is set up, else keeps it for `open`.
  void invoke(const std::string& cmd, const Json& args, Host::Done done) {
    if (!open_) {
      waiting_.push_back({cmd, args, std::move(done)});
      return;
    }
    host_.invoke(cmd, args, std::move(done));
  }

  // The host is set up: the kept calls run, in the order they came.
  void open() {
    open_ = true;
    for (auto& call : waiting_) host_.invoke(call.cmd, call.args, std::move(call.done));
    waiting_.clear();
  }

  bool is_open() const { return open_; }

  std::optional<Json> start_answers() {
    if (!open_) return std::nullopt;
    return host_.start_answers();
  }

  std::optional<std::string> first_screen_picture() {
    if (!open_) return std::nullopt;
    return host_.first_screen_picture();
  }

 private:
  struct Call {
    std::string cmd;
    Json args;
    Host::Done done;
  };
  Host& host_;
  bool open_ = false;
  std::vector<Call> waiting_;
};

}  // namespace vorn
