/*
 * Packs a message into five words and rebuilds it; both directions must agree on the order, low
 * half before high.
 */
#include "platform/message_codec.h"

namespace platform {

namespace {

// The high half is widened first, because shifting a 32-bit value by 32 is undefined.
std::uint64_t Join(std::uint32_t low, std::uint32_t high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

WireMessage EncodeWindowMessage(MessageId message, WParam wparam, LParam lparam) {
  // Unsigned, so the shift below brings in zeros; -1 travels as 0xFFFFFFFF in both halves.
  const auto l = static_cast<std::uint64_t>(lparam);
  WireMessage wire;
  wire.fields = {message, static_cast<std::uint32_t>(wparam),
                 static_cast<std::uint32_t>(wparam >> 32), static_cast<std::uint32_t>(l),
                 static_cast<std::uint32_t>(l >> 32)};
  return wire;
}

void DecodeWindowMessage(const WireMessage& wire, MessageId* message, WParam* wparam,
                         LParam* lparam) {
  *message = wire.fields[0];
  *wparam = Join(wire.fields[1], wire.fields[2]);
  *lparam = static_cast<LParam>(Join(wire.fields[3], wire.fields[4]));
}

}  // namespace platform
