// libFuzzer target for the page's requests and the conversion of their arguments: whatever the
// text, exactly one reply comes back, a body runs only with every argument of its kind, a
// refused request keeps an id it can be answered under, and every reply can be written out.
//
// A short bounded run is part of the tests; for a longer one:
//   build/tests/bridge_request_fuzz -dict=tests/unit/bridge_request_fuzz.dict \
//     -max_total_time=600 CORPUS_DIR

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "base/bridge_request.h"
#include "base/command_table.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// One command of every argument kind, inline and as a task.
struct Table {
  std::vector<std::function<void()>> posted;
  vorn::CommandTable table{
      [this](vorn::Lane, std::function<void()> job) { posted.push_back(std::move(job)); }};

  Table() {
    using namespace vorn::arg;
    using vorn::Json;
    table.add<Str, Int, Bool>("scalars", vorn::Lane::Inline, {"s", "n", "b"},
                              [](std::string s, int64_t n, bool b) {
                                return vorn::reply_ok(Json{{"s", s}, {"n", n}, {"b", b}});
                              });
    table.add<OptStr, OptInt, OptBool>(
        "optional", vorn::Lane::Service, {"s", "n", "b"},
        [](std::optional<std::string> s, std::optional<int64_t> n, std::optional<bool> b) {
          return vorn::reply_ok(
              Json{{"s", s.value_or("")}, {"n", n.value_or(0)}, {"b", b.value_or(false)}});
        });
    table.add<Object, Array>("nested", vorn::Lane::Service, {"cfg", "list"},
                             [](Json cfg, Json list) {
                               check(cfg.is_object() && list.is_array());
                               Json copy = cfg;  // bodies may copy what they get
                               return vorn::reply_ok(Json{{"cfg", copy}, {"n", list.size()}});
                             });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Table t;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto req = vorn::parse_bridge_request(text);
  if (!req) {
    const auto& bad = req.error();
    check(bad.id.is_null() || bad.id.is_string() || bad.id.is_number());
    check(bad.error.starts_with("invalid request: "));
    (void)vorn::to_wire(bad.id);
    return 0;
  }
  check(vorn::json_depth_within(text));
  check(req->id.is_string() || req->id.is_number());
  int replies = 0;
  t.table.dispatch(req->cmd, req->args, [&replies](vorn::Outcome o) {
    ++replies;
    (void)vorn::to_wire(o.value);
  });
  for (auto& job : t.posted) job();
  t.posted.clear();
  check(replies == 1);
  return 0;
}
