/*
 * Converts between bytes and base64 text, three bytes to four characters. Decoding strips trailing
 * padding, turns whole groups of four into bytes through a lookup table, then handles two or three
 * leftover characters; encoding mirrors this and pads its last group. A failed decode leaves the
 * output empty.
 */
#include "browser/runtime/base64.h"

#include <cstdint>

namespace cef_runtime {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits, or kNotBase64 for a character outside the alphabet.
constexpr uint8_t kNotBase64 = 0xFF;
struct DecodeTable {
  uint8_t value[256];
  constexpr DecodeTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = kNotBase64;
    for (int i = 0; i < 64; ++i) {
      value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
  }
};
constexpr DecodeTable kDecodeTable;

}  // namespace

// Frames come as megabytes of this text a second: decoded through a pointer into a buffer sized
// once, four characters at a time.
bool Base64Decode(std::string_view text, std::string& out) {
  // Cleared before the text is read, so `text` must not view `out`'s own storage.
  out.clear();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  const std::size_t left = text.size() % 4;
  // One leftover character carries six bits, too few for a byte.
  if (left == 1) return false;
  const std::size_t whole = text.size() - left;
  // Seven characters give one whole group and three left over: 3 + 2 = 5 bytes.
  out.resize(whole / 4 * 3 + (left ? left - 1 : 0));
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  char* to = out.data();
  const uint8_t* value = kDecodeTable.value;
  for (std::size_t i = 0; i < whole; i += 4, from += 4, to += 3) {
    const uint32_t a = value[from[0]];
    const uint32_t b = value[from[1]];
    const uint32_t c = value[from[2]];
    const uint32_t d = value[from[3]];
    // One test covers all four: alphabet values stay below 64, while kNotBase64 sets the top bits
    // and survives the OR.
    if ((a | b | c | d) > 63) {
      out.clear();
      return false;
    }
    const uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
    to[0] = static_cast<char>(bits >> 16);
    to[1] = static_cast<char>(bits >> 8);
    to[2] = static_cast<char>(bits);
  }
  uint32_t bits = 0;
  for (std::size_t i = 0; i < left; ++i) {
    const uint32_t v = value[from[i]];
    if (v > 63) {
      out.clear();
      return false;
    }
    bits = (bits << 6) | v;
  }
  // Two characters carry 12 bits, of which the low four are dropped unchecked: "QQ" gives 16 and
  // 16, 1040 >> 4 = 65, 'A'.
  if (left == 2) to[0] = static_cast<char>(bits >> 4);
  if (left == 3) {
    to[0] = static_cast<char>(bits >> 10);
    to[1] = static_cast<char>(bits >> 2);
  }
  return true;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace cef_runtime
