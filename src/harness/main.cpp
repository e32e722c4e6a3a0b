// vorn-harness: the host core without window or tray, driven by JSON lines on stdin/stdout
// (and optionally a WebSocket carrying the same protocol), for tests and tooling.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/host.h"
#include "base/bridge_request.h"
#include "base/log.h"
#include "base/os/paths.h"
#include "base/os/process.h"
#include "base/text.h"
#include "build_config.h"
#include "update/hand_over.h"
#include "ws_bridge.h"

namespace {

using vorn::Json;

struct Flags {
  std::filesystem::path data_dir;
  std::string service;
  std::optional<std::filesystem::path> ca_file;
  bool focused = false;
  std::optional<std::string> update_pubkey;
  std::optional<std::filesystem::path> install_target;
  std::optional<unsigned short> ws_port;
  std::optional<std::string> ws_token;
  bool check_store_now = false;
  std::optional<std::chrono::milliseconds> outbox_retry;
  bool describe_commands = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "vorn-harness: %s\n"
               "usage: vorn-harness --data-dir DIR --service ORIGIN [--ca-file PEM] [--focused]\n"
               "         [--update-pubkey BASE64] [--install-target PATH] [--ws-port PORT "
               "--ws-token TOKEN] [--check-store-now] [--outbox-retry-ms MS]\n"
               "         [--describe-commands]\n",
               why.c_str());
  std::exit(2);
}

Flags parse_flags(const std::vector<std::string>& args) {
  Flags f;
  bool have_dir = false, have_service = false;
  const size_t argc = args.size();
  for (size_t i = 1; i < argc; ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return args[++i];
    };
    if (a == "--data-dir") {
      f.data_dir = vorn::os::from_utf8(value()), have_dir = true;
    } else if (a == "--service") {
      f.service = value(), have_service = true;
    } else if (a == "--ca-file") {
      f.ca_file = vorn::os::from_utf8(value());
    } else if (a == "--focused") {
      f.focused = true;
    } else if (a == "--update-pubkey") {
      f.update_pubkey = value();
    } else if (a == "--install-target") {
      f.install_target = vorn::os::from_utf8(value());
    } else if (a == "--ws-port") {
      const std::string v = value();
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || port <= 0 || port > 65535) usage("bad --ws-port " + v);
      f.ws_port = static_cast<unsigned short>(port);
    } else if (a == "--ws-token") {
      f.ws_token = value();
    } else if (a == "--outbox-retry-ms") {
      // The first wait of the outbox after a resend that failed without a refusal.
      const std::string v = value();
      char* end = nullptr;
      const long ms = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || v.empty() || ms < 0) usage("bad --outbox-retry-ms " + v);
      f.outbox_retry = std::chrono::milliseconds(ms);
    } else if (a == "--describe-commands") {
      f.describe_commands = true;
    } else if (a == "--check-store-now") {
      // The store's background check begins at once instead of after the start-up delay.
      f.check_store_now = true;
    } else {
      usage("unknown flag " + a);
    }
  }
  if (!have_dir) usage("--data-dir is required");
  if (!have_service) usage("--service is required");
  if (f.ws_port.has_value() != f.ws_token.has_value())
    usage("--ws-port and --ws-token go together");
  return f;
}

// Every line the harness prints goes through here, so lines from worker threads never mix.
class Output {
 public:
  // Events and notifications also go to every WebSocket client; replies only to the asker.
  void line(const Json& value, bool to_ws_clients = false) {
    const std::string text = vorn::to_wire(value);
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (bridge_ && to_ws_clients) bridge_->broadcast(text);
  }
  void attach(vorn::harness::WsBridge* bridge) {
    std::lock_guard lock(mu_);
    bridge_ = bridge;
  }

 private:
  std::mutex mu_;
  vorn::harness::WsBridge* bridge_ = nullptr;
};

class HarnessPlatform : public vorn::Platform {
 public:
  HarnessPlatform(Output& out, std::filesystem::path dir, bool focused)
      : out_(out), dir_(std::move(dir)), focused_(focused) {}
  void emit(const std::string& event, const Json& payload) override {
    out_.line(Json{{"event", event}, {"payload", payload}}, true);
  }
  void notify(const std::string& title, const std::string& body) override {
    out_.line(Json{{"notification", {{"title", title}, {"body", body}}}}, true);
  }
  bool main_window_focused() const override { return focused_; }
  vorn::Expected<std::filesystem::path> app_data_dir() const override { return dir_; }

 private:
  Output& out_;
  std::filesystem::path dir_;
  bool focused_;
};

// Runs one request line; the reply goes to `reply` (stdout, or the WebSocket client that asked).
// A request that cannot run is answered under its id whenever one can be read.
void handle_request(vorn::Host& host, const std::string& text,
                    std::function<void(const Json&)> reply) {
  auto req = vorn::parse_bridge_request(text);
  if (!req) {
    reply(Json{{"id", req.error().id}, {"err", req.error().error}});
    return;
  }
  host.invoke(req->cmd, req->args, [id = req->id, reply](vorn::Outcome o) {
    reply(o.ok ? Json{{"id", id}, {"ok", std::move(o.value)}}
               : Json{{"id", id}, {"err", std::move(o.value)}});
  });
}

// Runs until stdin ends; the host is gone when it returns.
int run(const Flags& flags) {
  Output out;
  HarnessPlatform platform(out, flags.data_dir, flags.focused);
  vorn::HostOptions options{flags.service, flags.update_pubkey.value_or(vorn::build::kUpdatePubkey),
                            flags.install_target, flags.ca_file};
  if (flags.check_store_now) options.store_check_after = std::chrono::milliseconds(0);
  if (flags.outbox_retry) options.outbox_retry_first = *flags.outbox_retry;

  vorn::log_line("run() start");
  vorn::Host host(platform, options);
  try {
    host.setup();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn-harness: fatal: %s\n", e.what());
    return 1;
  }

  // The command table as the page may call it, for the checks that hold the page against it.
  if (flags.describe_commands) {
    out.line(Json{{"commands", host.describe_commands()}});
    return 0;
  }

  std::unique_ptr<vorn::harness::WsBridge> bridge;
  if (flags.ws_port) {
    bridge = std::make_unique<vorn::harness::WsBridge>(
        *flags.ws_port, *flags.ws_token,
        [&host](const std::string& text, vorn::harness::WsBridge::Reply reply) {
          handle_request(host, text, [reply](const Json& j) { reply(vorn::to_wire(j)); });
        });
    if (auto st = bridge->start(); !st) {
      std::fprintf(stderr, "vorn-harness: --ws-port: %s\n", st.error().c_str());
      return 1;
    }
    out.attach(bridge.get());
  }

  out.line(Json{{"ready", true}});
  std::string line;
  while (std::getline(std::cin, line)) {
    if (vorn::trim(line).empty()) continue;
    handle_request(host, line, [&out](const Json& j) { out.line(j); });
  }
  out.attach(nullptr);
  bridge.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Flags flags = parse_flags(vorn::os::arguments(argc, argv));
  // One "\n" per line whatever the system: the tests and tools read lines of JSON.
  vorn::os::binary_stdio();
  const int code = run(flags);
  // An installer an update handed over to runs once the program is done with its files.
  vorn::update::start_pending_installer();
  return code;
}
