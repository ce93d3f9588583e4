/*
 * Supplies the rounding arithmetic behind display scaling and the single shared DpiManager.
 */
#include "base/strings/dpi_manager.h"

#include <cstdint>
#include <limits>

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t quotient = product / c;
  const std::int64_t remainder = product % c;
  // Round half away from zero: compare twice the remainder with the divisor, both as magnitudes.
  const std::uint64_t twice_rem =
      2 * static_cast<std::uint64_t>(remainder < 0 ? -remainder : remainder);
  const std::uint64_t divisor = c < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(c))
                                      : static_cast<std::uint64_t>(c);
  // The sign comes from the operands because the quotient may be 0. 5 * 150 / 100 is 7 remainder
  // 50, and 100 >= 100 makes it 8; -5 gives -8.
  if (twice_rem >= divisor) quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min()) {
    return -1;
  }
  return static_cast<int>(quotient);
}

namespace ui {

DpiManager& DpiManager::Instance() {
  // Built on the first call; C++ makes that initialization thread-safe.
  static DpiManager instance;
  return instance;
}

}  // namespace ui
