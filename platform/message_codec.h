#pragma once

#include <array>
#include <cstdint>

#include "platform/window_types.h"

namespace platform {

// One window message as it travels between processes: five 32-bit fields of an X ClientMessage
// (format 32). The 64-bit parameters are split into their low and high halves, so a byte count
// above 4 GiB or a negative value arrives intact.
struct WireMessage {
  std::array<std::uint32_t, 5> fields{};
};

WireMessage EncodeWindowMessage(MessageId message, WParam wparam, LParam lparam);
void DecodeWindowMessage(const WireMessage& wire, MessageId* message, WParam* wparam,
                         LParam* lparam);

}  // namespace platform
