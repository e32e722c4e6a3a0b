#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vorn::bench {

// Prints "label: median X ms (min Y, max Z, n runs)"; nothing to summarise prints that.
inline void report(const char* label, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: no successful runs\n", label);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  std::printf("%s: median %.1f ms (min %.1f, max %.1f, %zu runs)\n", label, median, ms.front(),
              ms.back(), n);
}

}  // namespace vorn::bench
