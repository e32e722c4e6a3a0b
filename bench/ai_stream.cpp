// Time from a chunk being written to the provider's socket to its "ai-delta" leaving the host,
// over many small deltas streamed through the real command path (store, HTTP client, reader).
// Prints the median and the 99th percentile; asserts nothing.
//   vorn-bench-ai [deltas=10000] [gap_us=200]

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ai/commands.h"

namespace {

using Clock = std::chrono::steady_clock;

class TimingPlatform : public vorn::Platform {
 public:
  explicit TimingPlatform(size_t n) : emitted(n) {}
  void emit(const std::string& event, const vorn::Json& payload) override {
    const auto now = Clock::now();
    if (event != "ai-delta") return;
    // Each delta is "d<index>;" so it can be matched with its chunk.
    const std::string text = payload["text"].get<std::string>();
    const size_t i = std::strtoul(text.c_str() + 1, nullptr, 10);
    if (i < emitted.size()) emitted[i] = now;
  }
  void notify(const std::string&, const std::string&) override {}
  bool main_window_focused() const override { return false; }
  vorn::Expected<std::filesystem::path> app_data_dir() const override {
    return std::filesystem::path();
  }
  std::vector<Clock::time_point> emitted;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const auto gap = std::chrono::microseconds(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200);

  std::vector<Clock::time_point> written(n);
  httplib::Server server;
  server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      for (size_t i = 0; i < n; ++i) {
        const std::string event =
            "data: {\"choices\":[{\"delta\":{\"content\":\"d" + std::to_string(i) + ";\"}}]}\n\n";
        if (!sink.write(event.data(), event.size())) return false;
        written[i] = Clock::now();
        std::this_thread::sleep_for(gap);
      }
      sink.write("data: [DONE]\n\n", 14);
      sink.done();
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto conn = vorn::sql::Connection::open(":memory:");
  if (!conn || !vorn::db::apply_schema(**conn)) return 1;
  vorn::db::DbState db(std::move(*conn));
  TimingPlatform platform(n);
  vorn::ai::config_set(db,
                       vorn::Json{{"base_url", "http://127.0.0.1:" + std::to_string(port) + "/v1"},
                                  {"api_key", "bench"},
                                  {"model", "m"}});
  vorn::http::Client http(std::nullopt);
  const auto out =
      vorn::ai::chat(http, db, platform, vorn::Json::parse(R"([{"role":"user","content":"go"}])"),
                     "bench", std::nullopt);
  server.stop();
  listener.join();
  if (!out.ok) {
    std::printf("ai delta latency: stream failed: %s\n", out.value.dump().c_str());
    return 1;
  }
  std::vector<double> us;
  for (size_t i = 0; i < n; ++i) {
    if (platform.emitted[i] == Clock::time_point{}) continue;
    us.push_back(
        std::chrono::duration<double, std::micro>(platform.emitted[i] - written[i]).count());
  }
  std::printf(
      "ai delta latency (chunk written -> ai-delta emitted), %zu deltas, %lld us apart: "
      "median %.1f us, p99 %.1f us, max %.1f us; %zu of %zu deltas seen\n",
      n, static_cast<long long>(gap.count()), percentile(us, 0.5), percentile(us, 0.99),
      percentile(us, 1.0), us.size(), n);
  return 0;
}
