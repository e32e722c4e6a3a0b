#pragma once

// The bridge's side of every command: arguments read by name and converted to the listed type
// before the command body runs, and one reply per call.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util.h"

namespace vorn {

// A command's reply: a JSON result, or an error value (a text for most commands).
struct Outcome {
  bool ok;
  Json value;
};

inline Outcome reply_ok(Json value = nullptr) { return {true, std::move(value)}; }
inline Outcome reply_err(Json value) { return {false, std::move(value)}; }

namespace arg {

// Each kind reads one member (nullptr when absent) and says what it expected when it cannot.
struct Str {
  using type = std::string;
  static constexpr bool optional = false;
  static constexpr const char* expected = "a string";
  static bool accepts(const Json& v) { return v.is_string(); }
  static type get(const Json& v) { return v.get<std::string>(); }
};

struct Int {
  using type = int64_t;
  static constexpr bool optional = false;
  static constexpr const char* expected = "an integer in the signed 64-bit range";
  static bool accepts(const Json& v) {
    if (v.is_number_unsigned())
      return v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max());
    return v.is_number_integer();
  }
  static type get(const Json& v) { return v.get<int64_t>(); }
};

struct Bool {
  using type = bool;
  static constexpr bool optional = false;
  static constexpr const char* expected = "true or false";
  static bool accepts(const Json& v) { return v.is_boolean(); }
  static type get(const Json& v) { return v.get<bool>(); }
};

struct Object {
  using type = Json;
  static constexpr bool optional = false;
  static constexpr const char* expected = "an object";
  static bool accepts(const Json& v) { return v.is_object(); }
  static type get(const Json& v) { return v; }
};

struct Array {
  using type = Json;
  static constexpr bool optional = false;
  static constexpr const char* expected = "an array";
  static bool accepts(const Json& v) { return v.is_array(); }
  static type get(const Json& v) { return v; }
};

// "or null": null and a missing member both mean not given.
template <class K>
struct Opt {
  using type = std::optional<typename K::type>;
  static constexpr bool optional = true;
  static constexpr const char* expected = K::expected;
  static bool accepts(const Json& v) { return K::accepts(v); }
  static type get(const Json& v) { return K::get(v); }
};

using OptStr = Opt<Str>;
using OptInt = Opt<Int>;
using OptBool = Opt<Bool>;

}  // namespace arg

enum class Mode {
  Inline,  // finishes inside the call
  Task,    // runs on the async runtime and replies when done
};

class CommandTable {
 public:
  using Done = std::function<void(Outcome)>;
  // Runs a task command's body off the calling thread; the name lets it pick where.
  using Post = std::function<void(const std::string& command, std::function<void()>)>;
  using Handler = std::function<void(const Json& args, Done done)>;

  explicit CommandTable(Post post) : post_(std::move(post)) {}

  // Registers `name` with its arguments' names and kinds; `body` receives the converted values.
  template <class... A, class Body>
  void add(const std::string& name, Mode mode, std::array<const char*, sizeof...(A)> names,
           Body body) {
    Handler h = [this, name, mode, names, body = std::move(body)](const Json& args, Done done) {
      std::tuple<std::optional<typename A::type>...> values;
      std::string why;
      if (!read_all<A...>(name, args, names, values, why, std::index_sequence_for<A...>{})) {
        done(reply_err(why));
        return;
      }
      auto run = [body, values = std::move(values), done = std::move(done)]() mutable {
        done(std::apply([&](auto&... v) { return body(std::move(*v)...); }, values));
      };
      if (mode == Mode::Inline) {
        run();
      } else {
        post_(name, std::move(run));
      }
    };
    index_.emplace(name, order_.size());
    order_.push_back({name, std::move(h)});
  }

  // Registers `name` with a body that answers through the `done` it receives first, once it is
  // ready: the body runs on the calling thread and hands the rest to whichever thread it chooses.
  template <class... A, class Body>
  void add_deferred(const std::string& name, std::array<const char*, sizeof...(A)> names,
                    Body body) {
    Handler h = [name, names, body = std::move(body)](const Json& args, Done done) {
      std::tuple<std::optional<typename A::type>...> values;
      std::string why;
      if (!read_all<A...>(name, args, names, values, why, std::index_sequence_for<A...>{})) {
        done(reply_err(why));
        return;
      }
      std::apply([&](auto&... v) { body(std::move(done), std::move(*v)...); }, values);
    };
    index_.emplace(name, order_.size());
    order_.push_back({name, std::move(h)});
  }

  // Replies an error for a name that is not registered; nothing runs then.
  void dispatch(const std::string& name, const Json& args, Done done) const;
  std::vector<std::string> names() const;

 private:
  template <class K>
  static bool read_one(const std::string& cmd, const Json& args, const char* name,
                       std::optional<typename K::type>& out, std::string& why) {
    const Json* v = nullptr;
    if (args.is_object()) {
      if (auto it = args.find(name); it != args.end()) v = &*it;
    }
    if (v == nullptr || v->is_null()) {
      if constexpr (K::optional) {
        out.emplace();
        return true;
      } else {
        why = "missing required argument `" + std::string(name) + "` for command `" + cmd + "`";
        return false;
      }
    }
    if (!K::accepts(*v)) {
      why = "invalid argument `" + std::string(name) + "` for command `" + cmd + "`: expected " +
            K::expected;
      return false;
    }
    out.emplace(K::get(*v));
    return true;
  }

  template <class... A, class Tuple, size_t... I>
  static bool read_all(const std::string& cmd, const Json& args,
                       const std::array<const char*, sizeof...(A)>& names, Tuple& values,
                       std::string& why, std::index_sequence<I...>) {
    return (read_one<A>(cmd, args, names[I], std::get<I>(values), why) && ...);
  }

  struct Entry {
    std::string name;
    Handler handler;
  };
  Post post_;
  std::vector<Entry> order_;
  std::unordered_map<std::string, size_t> index_;
};

// One call as the page's half of the bridge sends it: {"id": string or number, "cmd": string,
// "args": any JSON, an empty object when left out}.
struct BridgeRequest {
  Json id;
  std::string cmd;
  Json args;
};

// Why a request cannot run, with the id to answer it under: read from the request's top level
// even when the rest cannot be parsed (too deep, a broken string in the arguments), so the page's
// promise is settled instead of waiting for ever; null when no id could be read at all.
struct BadRequest {
  Json id;
  std::string error;
};

Expected<BridgeRequest, BadRequest> parse_bridge_request(std::string_view text);

}  // namespace vorn
