#pragma once

#include <cstdint>

// Whether the system offers what Windows 6.<minor> offers. Callers ask minor 0 (window fades,
// layered windows) and minor 2 (the system touch keyboard). This platform has the former and not
// the latter, so it answers as Windows 6.1 would.
bool IsWindowsVersionOrGreater(std::uint16_t minor_version);
