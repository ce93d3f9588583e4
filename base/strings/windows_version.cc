#include "base/strings/windows_version.h"

namespace {
// The capability level this platform matches: fades and layered windows, no system touch
// keyboard.
constexpr std::uint16_t kEquivalentMinorVersion = 1;
}  // namespace

bool IsWindowsVersionOrGreater(std::uint16_t minor_version) {
  return minor_version <= kEquivalentMinorVersion;
}
