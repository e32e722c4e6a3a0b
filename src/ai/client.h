#pragma once

// The AI client: the provider configuration, the error every AI command answers, and the two
// requests made to an OpenAI-style provider (model list, streamed chat completion) through the
// host's HTTP layer. Nothing here touches the store or the web view; commands.h wires it to both.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "base/json.h"
#include "net/http.h"

namespace vorn::ai {

inline constexpr std::string_view kDefaultBaseUrl = "https://api.openai.com/v1";
inline constexpr const char kUserAgent[] = "Vorn/1.4 (AI)";
// Error details quote at most this many characters of the provider's answer.
inline constexpr size_t kDetailChars = 240;

// --- configuration -------------------------------------------------------------------------

struct Config {
  std::string provider;
  std::string base_url;
  std::string api_key;
  std::string model;
};

// Unicode white space trimmed, then every trailing "/"; nothing left gives the OpenAI default.
std::string normalise_base_url(std::string_view text);

// The stored text; anything that is not an object of four texts reads as an empty configuration.
Config parse_config(std::string_view stored);
std::string config_text(const Config& cfg);

// What the web UI may see: the key itself is replaced by whether there is one.
Json public_config(const Config& cfg);

// Applies the members of a set record that are present and not null; a member of any other type
// than text gives the text of why the record is refused.
Expected<Config> apply_set(Config cfg, const Json& set);

// --- errors --------------------------------------------------------------------------------

struct Error {
  std::string code;
  std::string detail;

  Json to_json() const { return Json{{"code", code}, {"detail", detail}}; }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = Expected<T, Error>;

inline Unexpected<Error> fail_with(std::string code, std::string detail = {}) {
  return {Error{std::move(code), std::move(detail)}};
}

// The error code for an answer status other than 200.
std::string status_code_name(long status);

// `bytes` read as UTF-8 with every ill-formed sequence replaced by U+FFFD (one replacement per
// maximal ill-formed subpart), appended to `out`.
void append_lossy_utf8(std::string& out, std::string_view bytes);

// The first kDetailChars characters of a body read as lossy UTF-8, with every quotation of
// `secret` (as it stands, or escaped as a JSON string) masked first: providers may echo the key
// they refused, and the detail goes to the page.
std::string body_detail(std::string_view body, std::string_view secret = {});

// Limits on what a provider's answer may make the host hold.
inline constexpr size_t kMaxListBytes = size_t{4} << 20;     // a model list answer
inline constexpr size_t kMaxStreamBytes = size_t{64} << 20;  // a streamed completion, all of it
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;     // one line of the event stream

// --- the event stream of a completion --------------------------------------------------------

struct Usage {
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
  uint64_t total_tokens = 0;

  Json to_json() const;
  bool operator==(const Usage&) const = default;
};

// Reads the body of a streamed completion as it arrives, in network chunks of any size. A line
// is handled as soon as its line break is in; bytes are decoded per complete line, so a
// character split between two chunks stays whole. A last line without a line break is never
// handled. A line longer than kMaxLineBytes ends the reading with an exception.
class CompletionStream {
 public:
  using DeltaFn = std::function<void(std::string_view delta)>;

  explicit CompletionStream(DeltaFn on_delta = {}) : on_delta_(std::move(on_delta)) {}

  void feed(std::string_view chunk);

  const std::string& text() const { return text_; }
  const Usage& usage() const { return usage_; }

 private:
  void handle_line(std::string_view raw);
  void handle_payload(const nlohmann::json& payload);

  DeltaFn on_delta_;
  std::string pending_;  // bytes after the last line break seen
  std::string text_;
  Usage usage_;
};

// --- requests ------------------------------------------------------------------------------

struct ChatMessage {
  std::string role;
  std::string content;
};

// Time limits of a request to the provider; tests shorten them.
struct Limits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  // The whole answer, streamed body included, must arrive within this.
  std::chrono::milliseconds total{std::chrono::seconds(180)};
};

struct Completion {
  std::string text;
  std::string model;
  Usage usage;
  int64_t ms = 0;

  Json to_json() const;
};

// GET base URL + "/models": the ids, sorted, without duplicates.
Result<std::vector<std::string>> list_models(http::Client& client, const Config& cfg,
                                             const Limits& limits = {});

// POST base URL + "/chat/completions" with streaming on. `model` overrides the configured model
// when it is not blank. `on_delta` sees every non-empty piece of the answer as soon as its line
// has arrived.
Result<Completion> stream_completion(http::Client& client, const Config& cfg,
                                     const std::vector<ChatMessage>& messages,
                                     const std::optional<std::string>& model,
                                     CompletionStream::DeltaFn on_delta = {},
                                     const Limits& limits = {});

}  // namespace vorn::ai
