#pragma once

// The median and 95th percentile the benchmarks print for a series of timings.

#include <algorithm>
#include <vector>

namespace bench_common {

struct Figures {
  double median = 0;
  double p95 = 0;
};

// Of the timings in |ms| (any unit); zeros when there are none.
inline Figures Summarise(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

}  // namespace bench_common
