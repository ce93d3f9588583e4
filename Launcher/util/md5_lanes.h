#pragma once

#include <cstddef>
#include <cstdint>

#include "Launcher/util/md5.h"

// The MD5 digests of whole messages, kMd5Lanes at a time side by side: each message is one lane
// of a vector, so a group of small messages costs little more than one of them alone. The vector
// code is chosen for the processor when the program starts (AVX-512, AVX2 or SSE2).
inline constexpr size_t kMd5Lanes = 16;
void Md5Lanes(const Md5Input* inputs, size_t count, uint8_t (*digests)[16]);
