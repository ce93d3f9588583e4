#pragma once

#include <cstdint>

namespace platform {

// A window is named by its X window id everywhere in the program; 0 means "no window".
using WindowHandle = unsigned long;

// Window messages keep the shape the launcher's windows and the game client agree on: a message
// number and two 64-bit parameters (byte counts and window handles travel in them).
using MessageId = std::uint32_t;
using WParam = std::uint64_t;
using LParam = std::int64_t;
using LResult = std::int64_t;

}  // namespace platform
