#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vorn::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds of each of `runs` calls of `body`.
template <class F>
std::vector<double> measure(int runs, F body) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    out.push_back(ms_since(start));
  }
  return out;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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
