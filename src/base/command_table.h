#pragma once

// The table every page command is registered in: arguments read by name and converted to the
// listed type before the command body runs, the lane the body runs on, and one reply per call.
// Each subsystem registers its own rows; the front end only dispatches.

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

#include "base/json.h"

namespace vorn {

// A command's reply: a JSON result, or an error value (a text for most commands).
struct Outcome {
  bool ok;
  Json value;
};

inline Outcome reply_ok(Json value = nullptr) { return {true, std::move(value)}; }
inline Outcome reply_err(Json value) { return {false, std::move(value)}; }
// An operation's result as its reply: the value, or the error text.
inline Outcome reply_from(Expected<Json> result) {
  return result ? reply_ok(std::move(*result)) : reply_err(result.error());
}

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

// Where a command's body runs. Task lanes wait only behind their own kind: requests to the
// service (which may stall until their limits), AI streams (minutes long), and local work on the
// store such as signing out or deleting whole conversations.
enum class Lane {
  Inline,   // finishes inside the call, on the calling thread
  Service,  // a thread of the service lane
  Ai,       // a thread of the AI lane
  Local,    // the one thread of the local lane
};

const char* lane_name(Lane lane);

class CommandTable {
 public:
  using Done = std::function<void(Outcome)>;
  // Runs a task command's body on the thread pool of its lane.
  using Post = std::function<void(Lane lane, std::function<void()>)>;
  using Handler = std::function<void(const Json& args, Done done)>;

  explicit CommandTable(Post post) : post_(std::move(post)) {}

  // Registers `name` with its arguments' names and kinds; `body` receives the converted values.
  template <class... A, class Body>
  void add(const std::string& name, Lane lane, std::array<const char*, sizeof...(A)> names,
           Body body) {
    Handler h = [this, name, lane, names, body = std::move(body)](const Json& args, Done done) {
      std::tuple<std::optional<typename A::type>...> values;
      std::string why;
      if (!read_all<A...>(name, args, names, values, why, std::index_sequence_for<A...>{})) {
        done(reply_err(why));
        return;
      }
      auto run = [body, values = std::move(values), done = std::move(done)]() mutable {
        done(std::apply([&](auto&... v) { return body(std::move(*v)...); }, values));
      };
      if (lane == Lane::Inline) {
        run();
      } else {
        post_(lane, std::move(run));
      }
    };
    enter(name, lane, {names.begin(), names.end()}, std::move(h));
  }

  // Registers `name` with a body that answers through the `done` it receives first, once it is
  // ready: the body runs on the calling thread and hands the rest to the lane it names, through
  // `post`, or to a thread of its own.
  template <class... A, class Body>
  void add_deferred(const std::string& name, Lane lane, std::array<const char*, sizeof...(A)> names,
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
    enter(name, lane, {names.begin(), names.end()}, std::move(h));
  }

  // Runs `job` on the thread pool of `lane` (not Inline).
  void post(Lane lane, std::function<void()> job) const { post_(lane, std::move(job)); }

  // Replies an error for a name that is not registered; nothing runs then.
  void dispatch(const std::string& name, const Json& args, Done done) const;
  std::vector<std::string> names() const;
  // Every row in order: {"name", "args": [argument names], "lane"}, for the checks that hold the
  // page's calls against the table.
  Json describe() const;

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
    Lane lane;
    std::vector<std::string> args;
    Handler handler;
  };
  // A name registered twice is a wiring mistake: it aborts at start rather than one row hiding
  // the other.
  void enter(const std::string& name, Lane lane, std::vector<std::string> args, Handler handler);
  Post post_;
  std::vector<Entry> order_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace vorn
