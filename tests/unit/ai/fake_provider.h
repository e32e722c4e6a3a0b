#pragma once

// An OpenAI-style provider on 127.0.0.1 for the AI tests: it answers every request with the
// reply the test set, sends a 200 answer's body in the chunks the test chose (chunked transfer,
// a pause between chunks so each arrives as its own read), and records what it was sent.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::testing {

struct ProviderReply {
  int status = 200;
  std::string content_type = "text/event-stream";
  // Sent one by one as chunks; for other statuses than 200 they are joined into one body.
  std::vector<std::string> chunks;
  std::chrono::milliseconds gap{5};
  // After the chunks, keep the answer open until the provider is destroyed.
  bool stall = false;
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class FakeProvider {
 public:
  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  // Base URL under which the provider answers, ending in "/v1".
  std::string base_url() const;
  void set_reply(ProviderReply reply);
  std::vector<SeenRequest> seen() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// "data: " + payload + "\n\n", the way providers frame one event.
std::string sse(const std::string& payload);
// An event carrying one piece of the answer in choices[0].delta.content.
std::string delta_event(const std::string& text);

}  // namespace vorn::testing
