/*
 * Turns a patch's header and container into bytes and back. Reading goes through ParsePatchHeader,
 * which decodes three 8-byte fields that follow the magic. Writing takes two steps: BuildPatch
 * joins the header and the blocks, then BuildPatchContainer compresses that result behind its two
 * lengths. The functions share no state, and those that can refuse their input write their output
 * only after the checks have passed.
 */
#include "update/patch/patch_format.h"

#include <zlib.h>

#include <cstring>

namespace {

// Shifting makes the byte order independent of the host: 0x01020304 is appended as 04 03 02 01.
void AppendLe32(uint32_t value, std::vector<unsigned char>* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

// Gathers the magnitude from the top byte down with the sign bit masked off: 05 00 00 00 00 00 00
// 80 gives 5, then -5.
bool DecodePatchInteger(const unsigned char* bytes, int64_t* value) {
  uint64_t magnitude = bytes[7] & 0x7f;
  for (int i = 6; i >= 0; --i) magnitude = (magnitude << 8) | bytes[i];
  if (magnitude > static_cast<uint64_t>(kMaxPatchValue)) return false;
  const int64_t signed_magnitude = static_cast<int64_t>(magnitude);
  *value = (bytes[7] & 0x80) ? -signed_magnitude : signed_magnitude;
  return true;
}

void EncodePatchInteger(int64_t value, unsigned char* bytes) {
  // Negating in unsigned arithmetic avoids the signed overflow that -value has for the smallest
  // int64_t.
  uint64_t magnitude = value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(magnitude & 0xff);
    magnitude >>= 8;
  }
  bytes[7] &= 0x7f;
  if (value < 0) bytes[7] |= 0x80;
}

bool ParsePatchHeader(const unsigned char* patch, int64_t patch_length, PatchHeader* header) {
  if (patch_length < kPatchHeaderSize) return false;
  if (std::memcmp(patch, kPatchMagic, sizeof(kPatchMagic)) != 0) return false;
  PatchHeader parsed;
  if (!DecodePatchInteger(patch + 8, &parsed.control_length) ||
      !DecodePatchInteger(patch + 16, &parsed.diff_length) ||
      !DecodePatchInteger(patch + 24, &parsed.new_length)) {
    return false;
  }
  if (parsed.control_length < 0 || parsed.diff_length < 0 || parsed.new_length < 0) return false;
  *header = parsed;
  return true;
}

std::vector<unsigned char> BuildPatch(int64_t new_length, const std::vector<unsigned char>& control,
                                      const std::vector<unsigned char>& diff,
                                      const std::vector<unsigned char>& extra) {
  std::vector<unsigned char> patch(kPatchHeaderSize);
  std::memcpy(patch.data(), kPatchMagic, sizeof(kPatchMagic));
  EncodePatchInteger(static_cast<int64_t>(control.size()), patch.data() + 8);
  EncodePatchInteger(static_cast<int64_t>(diff.size()), patch.data() + 16);
  EncodePatchInteger(new_length, patch.data() + 24);
  // Reserving the final size keeps the three inserts from reallocating.
  patch.reserve(patch.size() + control.size() + diff.size() + extra.size());
  patch.insert(patch.end(), control.begin(), control.end());
  patch.insert(patch.end(), diff.begin(), diff.end());
  patch.insert(patch.end(), extra.begin(), extra.end());
  return patch;
}

bool BuildPatchContainer(const std::vector<unsigned char>& patch, std::vector<unsigned char>* out) {
  if (patch.size() > static_cast<size_t>(kMaxPatchValue)) return false;
  // compress2 takes this worst-case size as the buffer's capacity and overwrites it with the real
  // compressed length.
  uLongf compressed_length = compressBound(static_cast<uLong>(patch.size()));
  std::vector<unsigned char> compressed(compressed_length);
  if (compress2(compressed.data(), &compressed_length, patch.data(),
                static_cast<uLong>(patch.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  // Data that does not compress comes out slightly larger than it went in, so the second length
  // needs its own check.
  if (compressed_length > static_cast<uLongf>(kMaxPatchValue)) return false;
  out->clear();
  out->reserve(8 + compressed_length);
  AppendLe32(static_cast<uint32_t>(patch.size()), out);
  AppendLe32(static_cast<uint32_t>(compressed_length), out);
  out->insert(out->end(), compressed.begin(), compressed.begin() + compressed_length);
  return true;
}
