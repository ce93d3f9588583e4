#pragma once

#include <cstddef>
#include <cstdint>

#include "Launcher/util/md5.h"

// Messages hashed side by side in one vector, one per lane.
inline constexpr size_t kMd5Lanes = 16;

// The instruction sets the lanes are computed with; kBest is the widest this processor runs.
enum class Md5LaneCode { kBest, kAvx512, kAvx2, kPlain };
bool Md5LaneCodeRuns(Md5LaneCode code);

// The MD5 digests of whole messages (digests[i] for inputs[i]), kMd5Lanes at a time side by side,
// so a group of small messages costs little more than one of them alone.
void Md5Lanes(const Md5Input* inputs, size_t count, uint8_t (*digests)[16],
              Md5LaneCode code = Md5LaneCode::kBest);
