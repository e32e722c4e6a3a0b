#pragma once

// The harness protocol over a local WebSocket, for browser pages that use a real host core.

#include <functional>
#include <memory>
#include <string>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::harness {

// Serves the harness protocol on a WebSocket at 127.0.0.1:PORT ("/" with query `token`), one
// JSON object per text frame, so that a browser page can use a real host core as its bridge.
class WsBridge {
 public:
  using Reply = std::function<void(std::string)>;
  using Handler = std::function<void(const std::string& text, Reply reply)>;

  WsBridge(unsigned short port, std::string token, Handler handler);
  ~WsBridge();
  WsBridge(const WsBridge&) = delete;
  WsBridge& operator=(const WsBridge&) = delete;

  Status start();
  // Sends `text` to every connected client.
  void broadcast(const std::string& text);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::harness
