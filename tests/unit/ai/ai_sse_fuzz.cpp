// libFuzzer target for the reader of a completion's event stream. The first input byte picks how
// the rest is cut into network chunks; the reading must not depend on the cut, every delta must
// be well-formed text, and the answer must be exactly the deltas joined.
//
// A short bounded run is part of the tests; for a longer one:
//   build/tests/ai_sse_fuzz -dict=tests/unit/ai_sse_fuzz.dict -max_total_time=600 CORPUS_DIR

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"
#include "base/text.h"

namespace {

struct Read {
  std::vector<std::string> deltas;
  std::string text;
  vorn::ai::Usage usage;
};

Read read(std::string_view body, size_t chunk) {
  Read r;
  vorn::ai::CompletionStream stream([&r](std::string_view d) { r.deltas.emplace_back(d); });
  for (size_t i = 0; i < body.size(); i += chunk) stream.feed(body.substr(i, chunk));
  r.text = stream.text();
  r.usage = stream.usage();
  return r;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t chunk = 1 + data[0] % 17;

  const Read whole = read(body, body.size() + 1);
  const Read cut = read(body, chunk);
  check(cut.deltas == whole.deltas);
  check(cut.usage == whole.usage);

  std::string joined;
  for (const auto& d : cut.deltas) {
    check(!d.empty() && vorn::is_valid_utf8(d));
    joined += d;
  }
  check(joined == cut.text);
  return 0;
}
