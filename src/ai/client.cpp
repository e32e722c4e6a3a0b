#include "ai/client.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

#include "base/text.h"
#include "net/http.h"

namespace vorn::ai {

namespace {

using std::string_view_literals::operator""sv;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Payloads are only read, so the faster unordered form serves.
using Payload = nlohmann::json;

}  // namespace

// --- configuration -------------------------------------------------------------------------

std::string normalise_base_url(std::string_view text) {
  std::string url = trim(text);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url.empty() ? std::string(kDefaultBaseUrl) : url;
}

Config parse_config(std::string_view stored) {
  const Payload j = read_json<Payload>(stored);
  if (!j.is_object()) return {};
  Config cfg;
  const std::pair<const char*, std::string*> members[] = {{"provider", &cfg.provider},
                                                          {"base_url", &cfg.base_url},
                                                          {"api_key", &cfg.api_key},
                                                          {"model", &cfg.model}};
  for (const auto& [name, field] : members) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return {};
    *field = it->get<std::string>();
  }
  return cfg;
}

std::string config_text(const Config& cfg) {
  return to_wire(Json{{"provider", cfg.provider},
                      {"base_url", cfg.base_url},
                      {"api_key", cfg.api_key},
                      {"model", cfg.model}});
}

Json public_config(const Config& cfg) {
  return Json{{"provider", cfg.provider},
              {"base_url", normalise_base_url(cfg.base_url)},
              {"model", cfg.model},
              {"has_key", !trim(cfg.api_key).empty()}};
}

Expected<Config> apply_set(Config cfg, const Json& set) {
  struct Member {
    const char* name;
    std::string* field;
    std::string (*clean)(std::string_view);
  };
  const Member members[] = {{"provider", &cfg.provider, trim},
                            {"base_url", &cfg.base_url, normalise_base_url},
                            {"api_key", &cfg.api_key, trim},
                            {"model", &cfg.model, trim}};
  for (const auto& m : members) {
    auto it = set.find(m.name);
    if (it == set.end() || it->is_null()) continue;
    if (!it->is_string())
      return fail(std::string("member `") + m.name + "` must be a string or null");
    *m.field = m.clean(it->get<std::string>());
  }
  return cfg;
}

// --- errors --------------------------------------------------------------------------------

std::string status_code_name(long status) {
  switch (status) {
    case 401:
    case 403:
      return "key_invalid";
    case 404:
      return "not_found";
    case 408:
      return "timeout";
    case 413:
      return "too_large";
    case 429:
      return "rate";
    default:
      return status >= 500 ? "server" : "http";
  }
}

namespace {

// Length of the well-formed sequence that starts at s[i], or 0 when the bytes from i on form an
// ill-formed subpart; `consumed` then says how many bytes that subpart covers (at least one).
size_t well_formed_at(std::string_view s, size_t i, size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  size_t j = i + 1;
  for (size_t k = 0; k < need && j < s.size(); ++k, ++j) {
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) break;
  }
  consumed = j - i;
  return consumed == need + 1 ? consumed : 0;
}

}  // namespace

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i == bytes.size()) break;
    size_t consumed = 0;
    if (well_formed_at(bytes, i, consumed) != 0) {
      out.append(bytes.substr(i, consumed));
    } else {
      out.append(kReplacement);
    }
    i += consumed;
  }
}

namespace {

constexpr std::string_view kMask = "***";

void mask_all(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
}

}  // namespace

std::string body_detail(std::string_view body, std::string_view secret) {
  std::string text;
  append_lossy_utf8(text, body);
  // Before cutting, so that no part of the key survives at the cut.
  mask_all(text, secret);
  if (!secret.empty()) {
    const std::string quoted = to_wire(Json(std::string(secret)));
    mask_all(text, std::string_view(quoted).substr(1, quoted.size() - 2));
  }
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kDetailChars) return text.substr(0, i);
  }
  return text;
}

// --- the event stream of a completion --------------------------------------------------------

Json Usage::to_json() const {
  return Json{{"prompt_tokens", prompt_tokens},
              {"completion_tokens", completion_tokens},
              {"total_tokens", total_tokens}};
}

namespace {

const Payload* member(const Payload& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

// The first non-empty text among the places providers put a piece of the answer.
std::string_view delta_of(const Payload& payload) {
  const Payload* choices = member(payload, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return {};
  const Payload& first = (*choices)[0];
  const Payload* delta = member(first, "delta");
  const Payload* message = member(first, "message");
  const Payload* candidates[] = {delta ? member(*delta, "content") : nullptr,
                                 message ? member(*message, "content") : nullptr,
                                 member(first, "text")};
  for (const Payload* c : candidates) {
    if (c != nullptr && c->is_string() && !c->get_ref<const std::string&>().empty()) {
      return c->get_ref<const std::string&>();
    }
  }
  return {};
}

uint64_t count_of(const Payload& usage, const char* name) {
  const Payload* v = member(usage, name);
  return v != nullptr && v->is_number_unsigned() ? v->get<uint64_t>() : 0;
}

Usage usage_of(const Payload& payload) {
  const Payload* u = member(payload, "usage");
  if (u == nullptr) return {};
  Usage out{count_of(*u, "prompt_tokens"), count_of(*u, "completion_tokens"), 0};
  out.total_tokens = count_of(*u, "total_tokens");
  if (out.total_tokens == 0) {
    const uint64_t room = std::numeric_limits<uint64_t>::max() - out.prompt_tokens;
    out.total_tokens = out.prompt_tokens + std::min(out.completion_tokens, room);
  }
  return out;
}

}  // namespace

namespace {

void check_line(size_t size) {
  if (size > kMaxLineBytes) {
    throw std::length_error("an event-stream line is longer than " +
                            std::to_string(kMaxLineBytes >> 20) + " MiB");
  }
}

}  // namespace

void CompletionStream::feed(std::string_view chunk) {
  size_t start = 0;
  for (size_t nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n', start)) {
    if (pending_.empty()) {
      handle_line(chunk.substr(start, nl - start));
    } else {
      check_line(pending_.size() + (nl - start));
      pending_.append(chunk.substr(start, nl - start));
      handle_line(pending_);
      pending_.clear();
    }
    start = nl + 1;
  }
  check_line(pending_.size() + (chunk.size() - start));
  pending_.append(chunk.substr(start));
}

void CompletionStream::handle_line(std::string_view raw) {
  check_line(raw.size());
  std::string decoded;
  append_lossy_utf8(decoded, raw);
  const std::string line = trim(decoded);
  if (!line.starts_with("data:"sv)) return;  // blank lines, comments, "event:" and the like
  const std::string payload = trim(std::string_view(line).substr(5));
  if (payload.empty() || payload == "[DONE]") return;
  const Payload j = read_json<Payload>(payload);
  if (j.is_discarded()) return;
  handle_payload(j);
}

void CompletionStream::handle_payload(const Payload& payload) {
  if (const std::string_view delta = delta_of(payload); !delta.empty()) {
    text_.append(delta);
    if (on_delta_) on_delta_(delta);
  }
  // Providers send usage once, usually in the last event; events without it keep what we have.
  if (const Usage u = usage_of(payload); u.total_tokens != 0) usage_ = u;
}

// --- the AI HTTP client --------------------------------------------------------------------

namespace {

using BodySink = std::function<void(std::string_view)>;

struct Request {
  std::string url;
  std::string key;
  std::optional<Json> json_body;  // POST when present
};

struct Answer {
  long status = 0;
  std::string body;  // empty for a streamed 200 answer: the sink saw it
};

std::string too_large(size_t cap) {
  return "the answer is larger than " + std::to_string(cap >> 20) + " MiB";
}

// Header values go on the wire as they are, so a line break in a key would start a new header.
bool fits_in_header(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// The provider gets as long as the whole answer may take without a byte, and no longer.
http::Limits transfer_limits(const Limits& limits, size_t cap) {
  const auto stall = std::chrono::ceil<std::chrono::seconds>(limits.total);
  return {limits.connect, stall, limits.total, cap};
}

// One request through the host's HTTP layer. Fails only when no answer status could be had or a
// 200 answer could not be read.
Result<Answer> perform(http::Client& client, const Request& req, const Limits& limits,
                       const BodySink* sink) {
  if (!fits_in_header(req.key)) {
    return fail_with("network", "the API key holds characters that cannot be sent in a header");
  }
  // An answer over its cap fails like a broken transfer, before the host holds it.
  const size_t cap = sink == nullptr ? kMaxListBytes : kMaxStreamBytes;
  http::Request r;
  r.method = req.json_body ? "POST" : "GET";
  r.url = req.url;
  // The key travels in the header only; it is never logged.
  r.bearer = req.key;
  r.body = req.json_body;
  r.limits = transfer_limits(limits, cap);
  r.user_agent = kUserAgent;
  std::optional<std::string> sink_failure;
  if (sink != nullptr) {
    r.sink = [sink, &sink_failure](std::string_view bytes) {
      try {
        (*sink)(bytes);
        return true;
      } catch (const std::exception& e) {
        // Nothing may unwind through the transfer; refusing the bytes ends it instead.
        sink_failure = e.what();
        return false;
      }
    };
  }
  auto answer = client.perform(r);
  if (sink_failure) return fail_with("network", *sink_failure);
  if (!answer) {
    if (answer.error() == http::too_large_text(cap)) return fail_with("network", too_large(cap));
    return fail_with("network", answer.error());
  }
  return Answer{answer->status, std::move(answer->body)};
}

Unexpected<Error> refusal(const Answer& a, std::string_view key) {
  return fail_with(status_code_name(a.status), body_detail(a.body, key));
}

Json request_body(const std::string& model, const std::vector<ChatMessage>& messages) {
  Json list = Json::array();
  for (const auto& m : messages) list.push_back(Json{{"role", m.role}, {"content", m.content}});
  return Json{{"model", model}, {"messages", std::move(list)}, {"stream", true}};
}

}  // namespace

Json Completion::to_json() const {
  return Json{{"text", text}, {"model", model}, {"usage", usage.to_json()}, {"ms", ms}};
}

Result<std::vector<std::string>> list_models(http::Client& client, const Config& cfg,
                                             const Limits& limits) {
  const std::string key = trim(cfg.api_key);
  if (key.empty()) return fail_with("no_key");
  auto answer = perform(client, {normalise_base_url(cfg.base_url) + "/models", key, std::nullopt},
                        limits, nullptr);
  if (!answer) return Unexpected<Error>{answer.error()};
  if (answer->status != 200) return refusal(*answer, key);
  std::string text;
  append_lossy_utf8(text, answer->body);
  const Payload body = read_json<Payload>(text);
  if (body.is_discarded()) return fail_with("bad_response", body_detail(answer->body, key));
  std::set<std::string> ids;
  if (const Payload* data = member(body, "data"); data != nullptr && data->is_array()) {
    for (const auto& item : *data) {
      const Payload* id = member(item, "id");
      if (id != nullptr && id->is_string() && !id->get_ref<const std::string&>().empty()) {
        ids.insert(id->get<std::string>());
      }
    }
  }
  if (ids.empty()) return fail_with("no_models", body_detail(answer->body, key));
  return std::vector<std::string>(ids.begin(), ids.end());
}

Result<Completion> stream_completion(http::Client& client, const Config& cfg,
                                     const std::vector<ChatMessage>& messages,
                                     const std::optional<std::string>& model_arg,
                                     CompletionStream::DeltaFn on_delta, const Limits& limits) {
  const std::string key = trim(cfg.api_key);
  if (key.empty()) return fail_with("no_key");
  std::string model = model_arg ? trim(*model_arg) : std::string();
  if (model.empty()) model = trim(cfg.model);
  if (model.empty()) return fail_with("no_model");

  const auto started = std::chrono::steady_clock::now();
  const Request req{normalise_base_url(cfg.base_url) + "/chat/completions", key,
                    request_body(model, messages)};
  CompletionStream stream(std::move(on_delta));
  const BodySink sink = [&stream](std::string_view bytes) { stream.feed(bytes); };
  auto answer = perform(client, req, limits, &sink);
  if (!answer) return Unexpected<Error>{answer.error()};
  if (answer->status != 200) return refusal(*answer, key);
  if (trim(stream.text()).empty()) return fail_with("empty_reply");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  return Completion{stream.text(), model, stream.usage(),
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()};
}

}  // namespace vorn::ai
