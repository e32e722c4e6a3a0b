// The reading of the page's requests: the id is found even when the rest cannot be parsed.

#include "base/bridge_request.h"

#include <optional>

namespace vorn {

namespace {

// A forward-only reader of a JSON object's top level that skips member values without building
// them, so a member nested beyond any limit or holding text the parser refuses costs nothing.
class TopLevel {
 public:
  explicit TopLevel(std::string_view text) : s_(text) {}

  // The scalar value of `key`, when the text up to it is well-formed.
  std::optional<Json> scalar(std::string_view key) {
    space();
    if (!eat('{')) return std::nullopt;
    for (;;) {
      space();
      auto name = string_token();
      if (!name) return std::nullopt;
      space();
      if (!eat(':')) return std::nullopt;
      space();
      const size_t start = i_;
      if (!skip_value()) return std::nullopt;
      if (read_json(*name) == Json(key)) {
        Json v = read_json(s_.substr(start, i_ - start));
        if (v.is_discarded() || v.is_structured()) return std::nullopt;
        return v;
      }
      space();
      if (!eat(',')) return std::nullopt;
    }
  }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  bool eat(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // The raw text of a string token, quotes included.
  std::optional<std::string_view> string_token() {
    const size_t start = i_;
    if (!eat('"')) return std::nullopt;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\') {
        ++i_;
      } else if (c == '"') {
        return s_.substr(start, i_ - start);
      }
    }
    return std::nullopt;
  }
  // Moves past one value of any depth: strings are skipped whole, brackets only counted.
  bool skip_value() {
    size_t depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '"') {
        if (!string_token()) return false;
      } else if (c == '[' || c == '{') {
        ++depth, ++i_;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return true;  // the end of the enclosing object
        --depth, ++i_;
      } else if (c == ',' && depth == 0) {
        return true;
      } else {
        ++i_;
      }
      if (depth == 0 && (c == '"' || c == ']' || c == '}')) return true;
    }
    return depth == 0;
  }

  std::string_view s_;
  size_t i_ = 0;
};

Json answerable_id(std::string_view text) {
  auto id = TopLevel(text).scalar("id");
  return id && (id->is_string() || id->is_number()) ? *id : Json(nullptr);
}

}  // namespace

Expected<BridgeRequest, BadRequest> parse_bridge_request(std::string_view text) {
  auto refuse = [](Json id, std::string why) {
    return Unexpected<BadRequest>{{std::move(id), "invalid request: " + std::move(why)}};
  };
  auto parsed = read_json_or_error(text);
  if (!parsed) return refuse(answerable_id(text), parsed.error());
  Json& req = *parsed;
  if (!req.is_object()) return refuse(nullptr, "expected one JSON object");
  auto id = req.find("id");
  const bool has_id = id != req.end() && (id->is_string() || id->is_number());
  auto cmd = req.find("cmd");
  if (!has_id) return refuse(nullptr, "`id` must be a string or a number");
  if (cmd == req.end() || !cmd->is_string()) return refuse(*id, "`cmd` must be a string");
  auto args = req.find("args");
  return BridgeRequest{std::move(*id), cmd->get<std::string>(),
                       args == req.end() ? Json::object() : std::move(*args)};
}

}  // namespace vorn
