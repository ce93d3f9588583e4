#pragma once

#include <cstdint>

namespace base {

// A span of time as a signed count of microseconds. Every delay and period of the task runtime
// is expressed with it; the loops' clock has millisecond resolution, so sub-millisecond parts
// only matter for ordering.
class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return TimeDelta(ms * 1000); }
  static constexpr TimeDelta FromSeconds(int64_t s) { return TimeDelta(s * 1000 * 1000); }

  constexpr int64_t ToMicroseconds() const { return us_; }
  constexpr int64_t ToMilliseconds() const { return us_ / 1000; }
  constexpr bool IsZero() const { return us_ == 0; }

  friend constexpr auto operator<=>(TimeDelta a, TimeDelta b) = default;
  friend constexpr TimeDelta operator+(TimeDelta a, TimeDelta b) {
    return TimeDelta(a.us_ + b.us_);
  }
  friend constexpr TimeDelta operator-(TimeDelta a, TimeDelta b) {
    return TimeDelta(a.us_ - b.us_);
  }

 private:
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}

  int64_t us_ = 0;
};

}  // namespace base
