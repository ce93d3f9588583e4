#pragma once

// The launcher's patch format: a small zlib container around a "BSDIFN40" patch, which is the
// bsdiff 4 layout (control, diff and extra blocks) with the three blocks stored uncompressed.
//
// Container: u32 declared length, u32 compressed length (both little-endian, below 2^31), then a
// zlib stream. Patch: magic, control length, diff length, new length (8-byte patch integers),
// then the three blocks.

#include <cstdint>
#include <vector>

inline constexpr char kPatchMagic[8] = {'B', 'S', 'D', 'I', 'F', 'N', '4', '0'};
inline constexpr int64_t kPatchHeaderSize = 32;
inline constexpr int64_t kPatchIntegerSize = 8;
// Every length and position in a patch is a signed 32-bit value; larger magnitudes are refused.
inline constexpr int64_t kMaxPatchValue = INT32_MAX;
// Old and new bytes are processed in slices of this size so memory does not grow with the file.
inline constexpr int64_t kPatchChunkSize = 52428800;

// Decodes an 8-byte sign-and-magnitude integer (magnitude in the low 63 bits, little-endian, sign
// in the top bit). Returns false when the magnitude exceeds kMaxPatchValue. A set sign bit with a
// magnitude of 0 is 0.
bool DecodePatchInteger(const unsigned char* bytes, int64_t* value);
void EncodePatchInteger(int64_t value, unsigned char* bytes);

struct PatchHeader {
  int64_t control_length = 0;
  int64_t diff_length = 0;
  int64_t new_length = 0;
};

// False when the patch is shorter than the header, the magic differs, or a header value is
// negative or too large. The block lengths are not checked against the patch length here.
bool ParsePatchHeader(const unsigned char* patch, int64_t patch_length, PatchHeader* header);

// Lays out a patch from its three blocks (used by the patch-making tool and by tests).
std::vector<unsigned char> BuildPatch(int64_t new_length, const std::vector<unsigned char>& control,
                                      const std::vector<unsigned char>& diff,
                                      const std::vector<unsigned char>& extra);

// Wraps a patch into the container. Returns false when the patch is too large for the format or
// zlib fails.
bool BuildPatchContainer(const std::vector<unsigned char>& patch, std::vector<unsigned char>* out);
