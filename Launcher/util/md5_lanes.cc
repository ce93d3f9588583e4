#include "Launcher/util/md5_lanes.h"

#include <cmath>
#include <cstring>

// MD5 as RFC 1321 gives it, on vectors of kMd5Lanes 32-bit words: lane i carries message i. A
// message's blocks are its whole 64-byte blocks and then one or two padded tail blocks built
// beside it; lanes whose message has no block left at a step still compute, and their state is
// kept as it was.

namespace {

using Lanes = uint32_t __attribute__((vector_size(kMd5Lanes * sizeof(uint32_t))));

constexpr size_t kBlock = 64;
// A tail: the last partial block, the 0x80 byte, zeros and the length in bits fill one block, or
// two when fewer than nine bytes are left after the partial block.
constexpr size_t kTailBytes = 2 * kBlock;

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The sine table: the integer part of 2^32 * |sin(i + 1)|, exact in double precision. Made on
// first use, so that a caller in another file's static initialisation finds it made too.
struct SineTable {
  uint32_t k[64];
  SineTable() {
    for (int i = 0; i < 64; ++i) {
      k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
  }
};
const uint32_t* Sine() {
  static const SineTable table;
  return table.k;
}

uint32_t LoadLittle32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct LaneMessage {
  const unsigned char* data = nullptr;
  size_t wholeBlocks = 0;
  size_t blocks = 0;  // whole blocks and tail blocks
  unsigned char tail[kTailBytes] = {};

  void Set(const Md5Input& input) {
    data = static_cast<const unsigned char*>(input.data);
    wholeBlocks = input.size / kBlock;
    const size_t rest = input.size % kBlock;
    if (rest) std::memcpy(tail, data + wholeBlocks * kBlock, rest);
    tail[rest] = 0x80;
    const size_t tailBlocks = rest + 1 + 8 <= kBlock ? 1 : 2;
    const uint64_t bits = static_cast<uint64_t>(input.size) * 8;
    for (int i = 0; i < 8; ++i)
      tail[tailBlocks * kBlock - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    blocks = wholeBlocks + tailBlocks;
  }
  const unsigned char* Block(size_t index) const {
    return index < wholeBlocks ? data + index * kBlock : tail + (index - wholeBlocks) * kBlock;
  }
};

// One compression step over every lane; `active` is all ones in lanes that take a block. Vectors
// are passed by address: their by-value form differs between the processor variants below, which
// each compile this body for their instruction set.
__attribute__((always_inline)) inline void CompressBody(Lanes* state,
                                                        const unsigned char* const* blocks,
                                                        const uint32_t* active) {
  const uint32_t* sine = Sine();
  Lanes taking;
  std::memcpy(&taking, active, sizeof taking);
  Lanes m[16];
  for (int w = 0; w < 16; ++w) {
    for (size_t lane = 0; lane < kMd5Lanes; ++lane) m[w][lane] = LoadLittle32(blocks[lane] + 4 * w);
  }
  Lanes a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    Lanes f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    f = f + a + sine[i] + m[g];
    a = d;
    d = c;
    c = b;
    b = b + ((f << kShift[i]) | (f >> (32 - kShift[i])));
  }
  state[0] += a & taking;
  state[1] += b & taking;
  state[2] += c & taking;
  state[3] += d & taking;
}

// Chosen by hand rather than by the loader's resolver functions, which run before sanitizer
// runtimes are ready.
__attribute__((target("avx512f"))) void CompressAvx512(Lanes* state,
                                                       const unsigned char* const* blocks,
                                                       const uint32_t* active) {
  CompressBody(state, blocks, active);
}
__attribute__((target("avx2"))) void CompressAvx2(Lanes* state, const unsigned char* const* blocks,
                                                  const uint32_t* active) {
  CompressBody(state, blocks, active);
}
void CompressPlain(Lanes* state, const unsigned char* const* blocks, const uint32_t* active) {
  CompressBody(state, blocks, active);
}

using CompressFunction = void (*)(Lanes*, const unsigned char* const*, const uint32_t*);

CompressFunction CompressFor(Md5LaneCode code) {
  switch (code) {
    case Md5LaneCode::kAvx512:
      return CompressAvx512;
    case Md5LaneCode::kAvx2:
      return CompressAvx2;
    case Md5LaneCode::kPlain:
      return CompressPlain;
    case Md5LaneCode::kBest:
      break;
  }
  static const CompressFunction best = Md5LaneCodeRuns(Md5LaneCode::kAvx512) ? CompressAvx512
                                       : Md5LaneCodeRuns(Md5LaneCode::kAvx2) ? CompressAvx2
                                                                             : CompressPlain;
  return best;
}

void Group(const Md5Input* inputs, size_t count, uint8_t (*digests)[16],
           CompressFunction compress) {
  LaneMessage lanes[kMd5Lanes];
  size_t blocks = 0;
  for (size_t i = 0; i < count; ++i) {
    lanes[i].Set(inputs[i]);
    if (lanes[i].blocks > blocks) blocks = lanes[i].blocks;
  }
  Lanes state[4];
  for (size_t lane = 0; lane < kMd5Lanes; ++lane) {
    state[0][lane] = 0x67452301;
    state[1][lane] = 0xefcdab89;
    state[2][lane] = 0x98badcfe;
    state[3][lane] = 0x10325476;
  }
  static const unsigned char kIdle[kBlock] = {};
  const unsigned char* at[kMd5Lanes];
  for (size_t index = 0; index < blocks; ++index) {
    uint32_t active[kMd5Lanes];
    for (size_t lane = 0; lane < kMd5Lanes; ++lane) {
      const bool takes = lane < count && index < lanes[lane].blocks;
      at[lane] = takes ? lanes[lane].Block(index) : kIdle;
      active[lane] = takes ? ~0u : 0u;
    }
    compress(state, at, active);
  }
  for (size_t i = 0; i < count; ++i) {
    for (int w = 0; w < 4; ++w) {
      for (int byte = 0; byte < 4; ++byte) {
        digests[i][4 * w + byte] = static_cast<uint8_t>(state[w][i] >> (8 * byte));
      }
    }
  }
}

}  // namespace

bool Md5LaneCodeRuns(Md5LaneCode code) {
  __builtin_cpu_init();  // needed when called before the program's own initialisation has run
  switch (code) {
    case Md5LaneCode::kAvx512:
      return __builtin_cpu_supports("avx512f");
    case Md5LaneCode::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Md5LaneCode::kPlain:
    case Md5LaneCode::kBest:
      return true;
  }
  return false;
}

void Md5Lanes(const Md5Input* inputs, size_t count, uint8_t (*digests)[16], Md5LaneCode code) {
  const CompressFunction compress = CompressFor(code);
  for (size_t first = 0; first < count; first += kMd5Lanes) {
    const size_t n = count - first < kMd5Lanes ? count - first : kMd5Lanes;
    Group(inputs + first, n, digests + first, compress);
  }
}
