#include "update/patch/zero_run_store.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A gap of fewer zeros than this inside other bytes stays in them: a run of its own would cost
// two more length bytes.
constexpr int64_t kMinZeroRun = 8;
// Other bytes are gathered in pieces of at most this size before they go into the runs.
constexpr int64_t kMaxLiteral = 64 << 10;
// Bytes a varint of a 64-bit count takes at most.
constexpr int64_t kMaxVarintLength = 10;
// The runs' first buffer.
constexpr int64_t kFirstCapacity = 64 << 10;
// Literals up to this length are copied a byte at a time.
constexpr int64_t kShortLiteral = 8;
// Bytes looked at together: one bit each in a mask of the bytes that are not zero.
constexpr int64_t kBlock = 64;

unsigned char* PutVarint(uint64_t value, unsigned char* out) {
  while (value >= 0x80) {
    *out++ = static_cast<unsigned char>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<unsigned char>(value);
  return out;
}

// Reads a varint at *position; false when the runs end inside it.
bool GetVarint(const unsigned char* in, int64_t size, int64_t* position, uint64_t* value) {
  uint64_t result = 0;
  for (int shift = 0; shift < 64 && *position < size; shift += 7) {
    const unsigned char byte = in[(*position)++];
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

// Bit i is set when data[i] is not zero, for the kBlock bytes at `data`. A diff is mostly zeros
// with a changed byte every few dozen, so finding those bytes a block at a time, without a branch
// per byte or per word, is what keeps the store from costing more than the inflating itself.
uint64_t NonZeroMask(const unsigned char* data) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
    zeros |=
        static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))))
        << (16 * i);
  }
  return ~zeros;
#else
  uint64_t mask = 0;
  for (int i = 0; i < kBlock; ++i) mask |= static_cast<uint64_t>(data[i] != 0) << i;
  return mask;
#endif
}

// The first of the whole blocks in [from, end) that holds a byte that is not zero, or `end`. The
// diff of an update is nearly all zeros, megabytes between two changes: over them one test per
// two blocks, of all their bytes ORed together, costs a third of working out each block's mask.
int64_t SkipZeroBlocks(const unsigned char* data, int64_t from, int64_t end) {
#if defined(__SSE2__)
  const auto load = [data](int64_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  };
  const auto all_zero = [](__m128i bytes) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xffff;
  };
  for (; from + 2 * kBlock <= end; from += 2 * kBlock) {
    const __m128i first = _mm_or_si128(_mm_or_si128(load(from), load(from + 16)),
                                       _mm_or_si128(load(from + 32), load(from + 48)));
    const __m128i second = _mm_or_si128(_mm_or_si128(load(from + 64), load(from + 80)),
                                        _mm_or_si128(load(from + 96), load(from + 112)));
    if (!all_zero(_mm_or_si128(first, second))) {
      return all_zero(first) ? from + kBlock : from;
    }
  }
  if (from < end) {
    const __m128i last = _mm_or_si128(_mm_or_si128(load(from), load(from + 16)),
                                      _mm_or_si128(load(from + 32), load(from + 48)));
    if (all_zero(last)) from += kBlock;
  }
  return from;
#else
  for (; from < end; from += kBlock) {
    uint64_t any = 0;
    for (int64_t i = 0; i < kBlock; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + from + i, sizeof(word));
      any |= word;
    }
    if (any != 0) break;
  }
  return from;
#endif
}

}  // namespace

class ZeroRunStore::Reader : public PatchBlockSource {
 public:
  Reader(const unsigned char* runs, int64_t size) : runs_(runs), size_(size) {}

  bool Read(unsigned char* out, int64_t length) override {
    return Walk(
        out, length,
        [](unsigned char* to, int64_t zeros) { std::memset(to, 0, static_cast<size_t>(zeros)); },
        [](unsigned char* to, const unsigned char* literal, int64_t count) {
          std::memcpy(to, literal, static_cast<size_t>(count));
        });
  }

  // The zero runs are not touched at all: nearly all of an update's new file is old bytes, which
  // the caller has already put in `out`.
  bool AddTo(unsigned char* out, int64_t length, unsigned char* /*scratch*/) override {
    return Walk(
        out, length, [](unsigned char*, int64_t) {},
        [](unsigned char* to, const unsigned char* literal, int64_t count) {
          AddDiffBytes(to, literal, count);
        });
  }

 private:
  // Walks the next `length` bytes, handing each stretch of zeros and of other bytes to its step.
  template <typename OnZeros, typename OnLiteral>
  bool Walk(unsigned char* out, int64_t length, OnZeros on_zeros, OnLiteral on_literal) {
    while (length > 0) {
      if (zeros_ > 0) {
        const int64_t take = std::min<int64_t>(zeros_, length);
        on_zeros(out, take);
        zeros_ -= take;
        out += take;
        length -= take;
      } else if (literal_ > 0) {
        const int64_t take = std::min<int64_t>(literal_, length);
        on_literal(out, runs_ + position_, take);
        position_ += take;
        literal_ -= take;
        out += take;
        length -= take;
      } else if (!NextRun()) {
        return false;
      }
    }
    return true;
  }

  bool NextRun() {
    uint64_t zeros = 0, literal = 0;
    if (!GetVarint(runs_, size_, &position_, &zeros) ||
        !GetVarint(runs_, size_, &position_, &literal)) {
      return false;
    }
    if (literal > static_cast<uint64_t>(size_ - position_)) return false;
    zeros_ = static_cast<int64_t>(zeros);
    literal_ = static_cast<int64_t>(literal);
    return true;
  }

  const unsigned char* runs_;
  int64_t size_;
  int64_t position_ = 0;
  int64_t zeros_ = 0;
  int64_t literal_ = 0;
};

ZeroRunStore::ZeroRunStore(int64_t budget, int64_t expected) : budget_(budget) {
  if (expected <= 0) return;
  // Other bytes only: each piece of them costs two length fields.
  const int64_t most = expected + (expected / kMaxLiteral + 2) * 2 * kMaxVarintLength;
  runs_capacity_ = std::max<int64_t>(0, std::min(budget_, most));
  if (runs_capacity_ > 0) runs_ = std::make_unique_for_overwrite<unsigned char[]>(runs_capacity_);
}

bool ZeroRunStore::Append(const unsigned char* data, int64_t length) {
  if (given_up_) return false;
  length_ += length;
  Piece piece{data};
  const int64_t whole_blocks = length - length % kBlock;
  int64_t block = 0;
  while ((block = SkipZeroBlocks(data, block, whole_blocks)) < length) {
    uint64_t mask;
    if (block < whole_blocks) {
      mask = NonZeroMask(data + block);
    } else {
      // The piece's last bytes, looked at in a block padded with zeros.
      unsigned char tail[kBlock] = {};
      std::memcpy(tail, data + block, static_cast<size_t>(length - block));
      mask = NonZeroMask(tail);
    }
    for (; mask != 0; mask &= mask - 1) {
      TakeNonZero(&piece, block + __builtin_ctzll(mask));
      if (given_up_) return false;
    }
    block += kBlock;
  }
  if (!literal_open_) {
    zeros_before_ += length;  // nothing but zeros so far
    return true;
  }
  if (piece.begin >= 0) literal_.insert(literal_.end(), data + piece.begin, data + piece.end);
  open_zeros_ = piece.last >= 0 ? length - piece.last - 1 : open_zeros_ + length;
  return true;
}

void ZeroRunStore::TakeNonZero(Piece* piece, int64_t at) {
  // Zeros since the last byte that is not zero, in this piece or before it.
  const int64_t gap = piece->last >= 0 ? at - piece->last - 1 : open_zeros_ + at;
  piece->last = at;
  if (!literal_open_) {
    literal_open_ = true;
    zeros_before_ += gap;
  } else {
    const int64_t held =
        static_cast<int64_t>(literal_.size()) + (piece->begin >= 0 ? piece->end - piece->begin : 0);
    // A short gap stays in the literal, unless it would carry the literal past its largest size.
    if (gap < kMinZeroRun && held + gap + 1 <= kMaxLiteral) {
      if (piece->begin < 0) {
        // The gap began in an earlier piece: its zeros there join the gathered bytes, and the
        // piece's own zeros before `at` are part of the literal's bytes in the piece.
        literal_.insert(literal_.end(), static_cast<size_t>(open_zeros_), 0);
        piece->begin = 0;
      }
      piece->end = at + 1;
      return;
    }
    EmitLiteral(*piece);
    zeros_before_ = gap;
  }
  piece->begin = at;
  piece->end = at + 1;
}

void ZeroRunStore::EmitLiteral(const Piece& piece) {
  if (literal_.empty()) {
    if (piece.begin < 0) return;
    EmitRun(zeros_before_, piece.data + piece.begin, piece.end - piece.begin);
    return;
  }
  if (piece.begin >= 0)
    literal_.insert(literal_.end(), piece.data + piece.begin, piece.data + piece.end);
  EmitRun(zeros_before_, literal_.data(), static_cast<int64_t>(literal_.size()));
  literal_.clear();
}

bool ZeroRunStore::Finish() {
  if (given_up_) return false;
  if (!finished_) {
    if (literal_open_) {
      EmitLiteral(Piece{nullptr});
      zeros_before_ = open_zeros_;
      open_zeros_ = 0;
    }
    if (zeros_before_ > 0 && !given_up_) EmitRun(zeros_before_, nullptr, 0);
    finished_ = true;
    literal_.clear();
    literal_.shrink_to_fit();
  }
  return !given_up_;
}

void ZeroRunStore::EmitRun(int64_t zeros, const unsigned char* literal, int64_t length) {
  if (given_up_) return;
  // The runs grow by doubling as vectors do, but never past the budget: a reallocation holds the
  // old and the new buffer at once, so letting it double beyond would take three budgets.
  const int64_t needed = runs_size_ + 2 * kMaxVarintLength + length;
  if (needed > runs_capacity_) {
    if (needed > budget_) {
      GiveUp();
      return;
    }
    const int64_t capacity = std::max(
        needed, std::min<int64_t>(budget_, std::max<int64_t>(kFirstCapacity, 2 * runs_capacity_)));
    auto grown = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    if (runs_size_ > 0) std::memcpy(grown.get(), runs_.get(), static_cast<size_t>(runs_size_));
    runs_ = std::move(grown);
    runs_capacity_ = capacity;
  }
  unsigned char* out = runs_.get() + runs_size_;
  out = PutVarint(static_cast<uint64_t>(zeros), out);
  out = PutVarint(static_cast<uint64_t>(length), out);
  // Most literals of a diff are a byte or two: a call to copy them would cost more than the copy.
  if (length <= kShortLiteral) {
    for (int64_t i = 0; i < length; ++i) out[i] = literal[i];
  } else {
    std::memcpy(out, literal, static_cast<size_t>(length));
  }
  runs_size_ = (out - runs_.get()) + length;
}

void ZeroRunStore::GiveUp() {
  given_up_ = true;
  runs_.reset();
  runs_size_ = 0;
  runs_capacity_ = 0;
  literal_.clear();
  literal_.shrink_to_fit();
}

std::unique_ptr<PatchBlockSource> ZeroRunStore::NewReader() const {
  if (given_up_ || !finished_) return nullptr;
  return std::make_unique<Reader>(runs_.get(), runs_size_);
}
