#include "ai/fake_provider.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <thread>

#include "base/expected.h"
#include "base/json.h"

namespace vorn::testing {

struct FakeProvider::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable closing_cv;
  bool closing = false;
  ProviderReply reply;
  std::vector<SeenRequest> seen;

  void record(const httplib::Request& req) {
    SeenRequest s{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      s.headers[lower] = value;
    }
    std::lock_guard lock(mu);
    seen.push_back(std::move(s));
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    record(req);
    ProviderReply r;
    {
      std::lock_guard lock(mu);
      r = reply;
    }
    res.status = r.status;
    if (r.status != 200) {
      std::string body;
      for (const auto& c : r.chunks) body += c;
      if (!body.empty()) res.set_content(body, r.content_type);
      return;
    }
    res.set_chunked_content_provider(r.content_type, [this, r](size_t, httplib::DataSink& sink) {
      for (const auto& c : r.chunks) {
        if (!sink.write(c.data(), c.size())) return false;
        std::this_thread::sleep_for(r.gap);
      }
      if (r.stall) {
        std::unique_lock lock(mu);
        closing_cv.wait(lock, [this] { return closing; });
        return false;
      }
      sink.done();
      return true;
    });
  }
};

FakeProvider::FakeProvider() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->answer(req, res);
  };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeProvider::~FakeProvider() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->closing = true;
  }
  impl_->closing_cv.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::string FakeProvider::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/v1";
}

void FakeProvider::set_reply(ProviderReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->reply = std::move(reply);
}

std::vector<SeenRequest> FakeProvider::seen() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

std::string sse(const std::string& payload) { return "data: " + payload + "\n\n"; }

std::string delta_event(const std::string& text) {
  return sse(to_wire(Json{{"choices", Json::array({Json{{"delta", {{"content", text}}}}})}}));
}

}  // namespace vorn::testing
