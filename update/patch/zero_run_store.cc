#include "update/patch/zero_run_store.h"

#include <algorithm>
#include <cstring>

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
// Zero bytes are looked for this many at a time.
constexpr int64_t kWordsAtOnce = 4 * sizeof(uint64_t);

void PutVarint(uint64_t value, std::vector<unsigned char>* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<unsigned char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<unsigned char>(value));
}

// Reads a varint at *position; false when the runs end inside it.
bool GetVarint(const std::vector<unsigned char>& in, size_t* position, uint64_t* value) {
  uint64_t result = 0;
  for (int shift = 0; shift < 64 && *position < in.size(); shift += 7) {
    const unsigned char byte = in[(*position)++];
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

// The first position at or after `from` whose byte is not zero, or `end`.
int64_t SkipZeros(const unsigned char* data, int64_t from, int64_t end) {
  int64_t i = from;
  while (i + kWordsAtOnce <= end) {
    uint64_t words[4];
    std::memcpy(words, data + i, sizeof(words));
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    i += kWordsAtOnce;
  }
  while (i + static_cast<int64_t>(sizeof(uint64_t)) <= end) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof(word));
    if (word != 0) {
      // The lowest set bit is in the first byte that is not zero (the words are little-endian).
      static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
      return i + (__builtin_ctzll(word) >> 3);
    }
    i += sizeof(word);
  }
  while (i < end && data[i] == 0) ++i;
  return i;
}

}  // namespace

class ZeroRunStore::Reader : public PatchBlockSource {
 public:
  explicit Reader(const std::vector<unsigned char>& runs) : runs_(runs) {}

  bool Read(unsigned char* out, int64_t length) override {
    while (length > 0) {
      if (zeros_ > 0) {
        const int64_t take = std::min<int64_t>(zeros_, length);
        std::memset(out, 0, static_cast<size_t>(take));
        zeros_ -= take;
        out += take;
        length -= take;
      } else if (literal_ > 0) {
        const int64_t take = std::min<int64_t>(literal_, length);
        std::memcpy(out, runs_.data() + position_, static_cast<size_t>(take));
        position_ += static_cast<size_t>(take);
        literal_ -= take;
        out += take;
        length -= take;
      } else if (!NextRun()) {
        return false;
      }
    }
    return true;
  }

 private:
  bool NextRun() {
    uint64_t zeros = 0, literal = 0;
    if (!GetVarint(runs_, &position_, &zeros) || !GetVarint(runs_, &position_, &literal)) {
      return false;
    }
    if (literal > runs_.size() - position_) return false;
    zeros_ = static_cast<int64_t>(zeros);
    literal_ = static_cast<int64_t>(literal);
    return true;
  }

  const std::vector<unsigned char>& runs_;
  size_t position_ = 0;
  int64_t zeros_ = 0;
  int64_t literal_ = 0;
};

ZeroRunStore::ZeroRunStore(int64_t budget, int64_t expected) : budget_(budget) {
  if (expected <= 0) return;
  // Other bytes only: each piece of them costs two length fields.
  const int64_t most = expected + (expected / kMaxLiteral + 2) * 2 * kMaxVarintLength;
  runs_.reserve(static_cast<size_t>(std::min(budget_, most)));
}

bool ZeroRunStore::Append(const unsigned char* data, int64_t length) {
  if (given_up_) return false;
  length_ += length;
  int64_t i = 0;
  while (i < length) {
    if (data[i] == 0) {
      const int64_t end = SkipZeros(data, i, length);
      open_zeros_ += end - i;
      i = end;
      continue;
    }
    CloseRun();
    if (literal_.empty()) {
      // A diff is mostly single changed bytes between long zeros: a literal that ends inside this
      // piece goes into the runs at once, without being gathered first.
      int64_t zeros_end = 0;
      const int64_t end = LiteralEnd(data, i, length, &zeros_end);
      if (end > 0) {
        EmitRun(zeros_before_, data + i, end - i);
        zeros_before_ = 0;
        open_zeros_ = zeros_end - end;
        i = zeros_end;
        if (given_up_) return false;
        continue;
      }
    }
    const void* zero = std::memchr(data + i, 0, static_cast<size_t>(length - i));
    const int64_t end = zero ? static_cast<const unsigned char*>(zero) - data : length;
    TakeLiteral(data + i, end - i);
    i = end;
    if (given_up_) return false;
  }
  return true;
}

// Where the literal starting at `from` (a byte that is not zero) ends: at the first run of at
// least kMinZeroRun zeros, which ends at *zeros_end. 0 when that is not decided inside the piece,
// or the literal would be longer than a literal may be.
int64_t ZeroRunStore::LiteralEnd(const unsigned char* data, int64_t from, int64_t length,
                                 int64_t* zeros_end) {
  const int64_t limit = std::min(length, from + kMaxLiteral);
  int64_t end = from;
  int64_t i = from;
  while (i < limit) {
    if (data[i] != 0) {
      end = ++i;
      continue;
    }
    *zeros_end = SkipZeros(data, i, length);
    if (*zeros_end - i >= kMinZeroRun) return end;
    if (*zeros_end == length) return 0;  // the next piece decides
    i = *zeros_end;
  }
  return 0;
}

bool ZeroRunStore::Finish() {
  if (given_up_) return false;
  if (!finished_) {
    if (!literal_.empty()) Emit();
    zeros_before_ += open_zeros_;
    open_zeros_ = 0;
    if (zeros_before_ > 0) Emit();
    finished_ = true;
    literal_.clear();
    literal_.shrink_to_fit();
    if (footprint() > budget_) GiveUp();
  }
  return !given_up_;
}

// Zeros seen since the last other byte, now followed by one: they end the literal when there are
// enough of them, else they belong to it.
void ZeroRunStore::CloseRun() {
  if (open_zeros_ == 0) return;
  if (literal_.empty()) {
    zeros_before_ += open_zeros_;
  } else if (open_zeros_ < kMinZeroRun &&
             static_cast<int64_t>(literal_.size()) + open_zeros_ <= kMaxLiteral) {
    literal_.insert(literal_.end(), static_cast<size_t>(open_zeros_), 0);
  } else {
    // A long gap ends the literal; so does a short one that would carry it past a piece's size
    // (TakeLiteral counts on a gathered literal never being longer).
    Emit();
    zeros_before_ = open_zeros_;
  }
  open_zeros_ = 0;
}

void ZeroRunStore::TakeLiteral(const unsigned char* data, int64_t length) {
  while (length > 0) {
    const int64_t room = kMaxLiteral - static_cast<int64_t>(literal_.size());
    const int64_t take = std::min(room, length);
    literal_.insert(literal_.end(), data, data + take);
    data += take;
    length -= take;
    if (static_cast<int64_t>(literal_.size()) >= kMaxLiteral) Emit();
    if (given_up_) return;
  }
}

void ZeroRunStore::Emit() {
  EmitRun(zeros_before_, literal_.data(), static_cast<int64_t>(literal_.size()));
  zeros_before_ = 0;
  literal_.clear();
}

void ZeroRunStore::EmitRun(int64_t zeros, const unsigned char* literal, int64_t length) {
  if (given_up_) return;
  // The runs grow by doubling as vectors do, but never past the budget: a reallocation holds the
  // old and the new buffer at once, so letting it double beyond would take three budgets.
  const size_t needed =
      runs_.size() + static_cast<size_t>(2 * kMaxVarintLength) + static_cast<size_t>(length);
  if (needed > runs_.capacity()) {
    if (static_cast<int64_t>(needed) > budget_) {
      GiveUp();
      return;
    }
    runs_.reserve(static_cast<size_t>(
        std::min<int64_t>(budget_, std::max<int64_t>(kFirstCapacity, 2 * runs_.capacity()))));
    runs_.reserve(needed);
  }
  PutVarint(static_cast<uint64_t>(zeros), &runs_);
  PutVarint(static_cast<uint64_t>(length), &runs_);
  runs_.insert(runs_.end(), literal, literal + length);
  if (footprint() > budget_) GiveUp();
}

void ZeroRunStore::GiveUp() {
  given_up_ = true;
  runs_.clear();
  runs_.shrink_to_fit();
  literal_.clear();
  literal_.shrink_to_fit();
}

std::unique_ptr<PatchBlockSource> ZeroRunStore::NewReader() const {
  if (given_up_ || !finished_) return nullptr;
  return std::make_unique<Reader>(runs_);
}
