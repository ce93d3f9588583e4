#pragma once

#include <cstdint>
#include <vector>

// Result codes of ReadPatchContainer.
enum PatchContainerResult {
  kContainerDone = 1,
  kContainerDeclaredLengthUnreadable = -1,
  kContainerDeclaredLengthShort = -2,
  kContainerCompressedLengthUnreadable = -3,
  kContainerCompressedLengthShort = -4,
  kContainerDataUnreadable = -5,  // also: a compressed length of 2^31 or more
  kContainerDataShort = -6,
  kContainerInflateFailed = -7,  // also: output not exactly the declared length
};

// Reads a patch container from the current position of an open file and decompresses it into
// `patch` (replaced). On success the patch holds exactly the declared length, and zlib produced
// exactly that many bytes: a container whose stream is shorter or longer than it claims is
// refused, so no byte of the result is left undefined. Memory grows with the data actually read
// and produced, never with what a header merely announces. On failure `patch` is empty.
int ReadPatchContainer(int fd, std::vector<unsigned char>* patch);

// The first half of ReadPatchContainer: the two lengths and the compressed bytes, checked and
// refused with its codes (0 when read). StreamedPatch inflates them block by block instead.
int ReadPatchContainerInput(int fd, uint32_t* declared, std::vector<unsigned char>* compressed);

// Deflate expands at most about this much; output beyond it cannot come from honest data.
inline constexpr int64_t kMaxInflateRatio = 1032;
