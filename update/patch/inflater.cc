#include "update/patch/inflater.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace {

// Back references reach at most this far (zlib's default and largest window).
constexpr int64_t kHistory = 32 << 10;
// Output decoded ahead between two hand-outs; a copy of the decoder copies it.
constexpr int64_t kChunk = 256 << 10;
constexpr int64_t kMaxMatch = 258;
// A match is copied in whole words that may run this far past its end, into bytes the next
// symbols overwrite; the buffer has this much room beyond the output it holds.
constexpr int64_t kCopyOverrun = 16;
// Enough bits for a length code, its extra bits, a distance code and its extra bits.
constexpr int kBitsPerMatch = 15 + 5 + 15 + 13;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of its code-length code.
constexpr uint8_t kLengthsOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

uint32_t Reverse(uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

}  // namespace

Inflater::Inflater(const unsigned char* input, int64_t size)
    : in_{input, input + size}, buffer_(static_cast<size_t>(kHistory + kChunk + kCopyOverrun)) {
  read_ = write_ = kHistory;
}

bool Inflater::Build(const uint8_t* lengths, int n, bool lengths_code, Code* code) {
  std::memset(code->fast, 0, sizeof(code->fast));
  std::memset(code->count, 0, sizeof(code->count));
  for (int i = 0; i < n; ++i) ++code->count[lengths[i]];
  code->count[0] = 0;
  int longest = kMaxBits;
  while (longest > 0 && code->count[longest] == 0) --longest;
  code->empty = longest == 0;
  if (code->empty) return true;  // as zlib: refused only once a symbol is looked up
  int left = 1;
  for (int length = 1; length <= kMaxBits; ++length) {
    left = (left << 1) - code->count[length];
    if (left < 0) return false;  // over-subscribed
  }
  // zlib allows an incomplete code only when it is a single code of one bit.
  if (left > 0 && (lengths_code || longest != 1)) return false;

  uint16_t offsets[kMaxBits + 2] = {};
  for (int length = 1; length <= kMaxBits; ++length) {
    offsets[length + 1] = offsets[length] + code->count[length];
  }
  for (int i = 0; i < n; ++i) {
    if (lengths[i] != 0) code->symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
  }
  // Canonical codes in symbol order, read least significant bit first by the decoder.
  uint32_t next = 0;
  int index = 0;
  for (int length = 1; length <= kFastBits; ++length) {
    for (int k = 0; k < code->count[length]; ++k, ++index, ++next) {
      const uint16_t entry = static_cast<uint16_t>((code->symbols[index] << 4) | length);
      for (uint32_t slot = Reverse(next, length); slot < (1u << kFastBits); slot += 1u << length) {
        code->fast[slot] = entry;
      }
    }
    next <<= 1;
  }
  return true;
}

inline bool Inflater::BitReader::Need(int wanted) {
  if (count >= wanted) return true;
  if (end - in >= 8) {
    // Eight bytes at once; the bits above the count repeat the next byte's own, so ORing it in
    // again later changes nothing.
    uint64_t word;
    std::memcpy(&word, in, sizeof(word));
    bits |= word << count;
    in += (63 - count) >> 3;
    count |= 56;
  } else {
    while (count <= 56 && in < end) {
      bits |= static_cast<uint64_t>(*in++) << count;
      count += 8;
    }
  }
  return count >= wanted;
}

inline uint32_t Inflater::BitReader::Take(int taken) {
  const uint32_t value = static_cast<uint32_t>(bits & ((uint64_t{1} << taken) - 1));
  bits >>= taken;
  count -= taken;
  return value;
}

inline int Inflater::Decode(const Code& code, BitReader* in) {
  in->Need(kMaxBits);
  const uint16_t entry = code.fast[in->bits & ((1u << kFastBits) - 1)];
  if (entry != 0) {
    const int length = entry & 15;
    if (length > in->count) return -1;
    in->Take(length);
    return entry >> 4;
  }
  // A code with no symbols has an empty table: any use of it is an error.
  if (code.empty) return -1;
  // A code longer than the table: walk the canonical code a bit at a time.
  uint64_t bits = in->bits;
  int value = 0;
  int first = 0;
  int index = 0;
  for (int length = 1; length <= kMaxBits; ++length) {
    value |= static_cast<int>(bits & 1);
    bits >>= 1;
    const int count = code.count[length];
    if (value - count < first) {
      if (length > in->count) return -1;
      in->Take(length);
      return code.symbols[index + (value - first)];
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

bool Inflater::ReadHeader() {
  if (!in_.Need(16)) return false;
  const uint32_t method = in_.Take(8);
  const uint32_t flags = in_.Take(8);
  if (((method << 8) | flags) % 31 != 0) return false;
  if ((method & 15) != 8) return false;      // not deflate
  if ((method >> 4) + 8 > 15) return false;  // a window larger than 32 KiB
  return (flags & 0x20) == 0;                // a preset dictionary, which no patch has
}

bool Inflater::ReadBlockHeader() {
  if (!in_.Need(3)) return false;
  last_block_ = in_.Take(1) != 0;
  switch (in_.Take(2)) {
    case 0: {
      // Stored: its length starts at the next byte, so the whole bytes still held go back.
      in_.Take(in_.count & 7);
      in_.in -= in_.count >> 3;
      in_.bits = 0;
      in_.count = 0;
      if (in_.end - in_.in < 4) return false;
      const uint32_t length = in_.in[0] | (in_.in[1] << 8);
      const uint32_t complement = in_.in[2] | (in_.in[3] << 8);
      in_.in += 4;
      if (length != (~complement & 0xffff)) return false;
      stored_left_ = length;
      where_ = Where::kStored;
      return true;
    }
    case 1: {
      static const Code fixed_literals = [] {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        Code code{};
        Build(lengths, 288, false, &code);
        return code;
      }();
      static const Code fixed_distances = [] {
        // Thirty-two codes, of which 30 and 31 stand for no distance and are refused on use.
        uint8_t lengths[32];
        std::fill(lengths, lengths + 32, 5);
        Code code{};
        Build(lengths, 32, false, &code);
        return code;
      }();
      literals_ = fixed_literals;
      distances_ = fixed_distances;
      where_ = Where::kCodes;
      return true;
    }
    case 2:
      if (!ReadDynamicCodes()) return false;
      where_ = Where::kCodes;
      return true;
    default:
      return false;
  }
}

bool Inflater::ReadDynamicCodes() {
  if (!in_.Need(14)) return false;
  const int literal_count = static_cast<int>(in_.Take(5)) + 257;
  const int distance_count = static_cast<int>(in_.Take(5)) + 1;
  const int lengths_count = static_cast<int>(in_.Take(4)) + 4;
  if (literal_count > 286 || distance_count > 30) return false;
  uint8_t lengths[320] = {};
  for (int i = 0; i < lengths_count; ++i) {
    if (!in_.Need(3)) return false;
    lengths[kLengthsOrder[i]] = static_cast<uint8_t>(in_.Take(3));
  }
  Code lengths_code;
  if (!Build(lengths, 19, true, &lengths_code)) return false;

  const int total = literal_count + distance_count;
  std::memset(lengths, 0, sizeof(lengths));
  for (int i = 0; i < total;) {
    const int symbol = Decode(lengths_code, &in_);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      if (i == 0 || !in_.Need(2)) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in_.Take(2));
    } else if (symbol == 17) {
      if (!in_.Need(3)) return false;
      repeat = 3 + static_cast<int>(in_.Take(3));
    } else {
      if (!in_.Need(7)) return false;
      repeat = 11 + static_cast<int>(in_.Take(7));
    }
    if (i + repeat > total) return false;
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code
  return Build(lengths, literal_count, false, &literals_) &&
         Build(lengths + literal_count, distance_count, false, &distances_);
}

bool Inflater::ReadTrailer() {
  in_.Take(in_.count & 7);
  in_.in -= in_.count >> 3;
  in_.bits = 0;
  in_.count = 0;
  if (in_.end - in_.in < 4) return false;
  const uint32_t expected =
      (static_cast<uint32_t>(in_.in[0]) << 24) | (in_.in[1] << 16) | (in_.in[2] << 8) | in_.in[3];
  in_.in += 4;
  return expected == adler_;
}

void Inflater::Fail() { where_ = Where::kError; }

void Inflater::DecodeCodes(unsigned char* limit) {
  unsigned char* const base = buffer_.data();
  unsigned char* out = base + write_;
  // Bytes decoded before this call that a distance may reach back over.
  const int64_t before = total_decoded_ - write_;
  // The input's position in a local: the output is written through a byte pointer, which may
  // alias any member, so members would be reloaded and stored again for every symbol.
  BitReader in = in_;
  while (out <= limit) {
    in.Need(kBitsPerMatch);
    const int symbol = Decode(literals_, &in);
    if (symbol < 0) {
      Fail();
      break;
    }
    if (symbol < 256) {
      *out++ = static_cast<unsigned char>(symbol);
      continue;
    }
    if (symbol == 256) {
      where_ = last_block_ ? Where::kTrailer : Where::kBlockHeader;
      break;
    }
    const int length_symbol = symbol - 257;
    if (length_symbol >= 29 || in.count < kLengthExtra[length_symbol]) {
      Fail();
      break;
    }
    const int64_t length = kLengthBase[length_symbol] + in.Take(kLengthExtra[length_symbol]);
    const int distance_symbol = Decode(distances_, &in);
    if (distance_symbol < 0 || distance_symbol >= 30 || !in.Need(kDistanceExtra[distance_symbol])) {
      Fail();
      break;
    }
    const int64_t distance =
        kDistanceBase[distance_symbol] + in.Take(kDistanceExtra[distance_symbol]);
    if (distance > before + (out - base)) {  // before the stream's first byte
      Fail();
      break;
    }
    const unsigned char* from = out - distance;
    if (distance == 1) {
      std::memset(out, *from, static_cast<size_t>(length));
      out += length;
    } else if (distance >= kCopyOverrun) {
      // Each word is read from bytes already written, even where the match overlaps itself.
      for (int64_t i = 0; i < length; i += kCopyOverrun) {
        std::memcpy(out + i, from + i, kCopyOverrun);
      }
      out += length;
    } else if (distance >= length) {
      std::memcpy(out, from, static_cast<size_t>(length));
      out += length;
    } else {
      // The pattern repeats: copy what exists, which doubles what may be copied next.
      int64_t left = length;
      while (left > 0) {
        const int64_t step = std::min<int64_t>(left, out - from);
        std::memcpy(out, from, static_cast<size_t>(step));
        out += step;
        left -= step;
      }
    }
  }
  in_ = in;
  const int64_t decoded = (out - base) - write_;
  total_decoded_ += decoded;
  write_ = out - base;
}

void Inflater::Fill() {
  const int64_t size = static_cast<int64_t>(buffer_.size()) - kCopyOverrun;
  if (write_ + kMaxMatch > size) {
    // Everything was handed out: keep the history, drop the rest.
    std::memmove(buffer_.data(), buffer_.data() + write_ - kHistory, kHistory);
    read_ = write_ = kHistory;
  }
  int64_t unsummed = write_;
  while (write_ + kMaxMatch <= size) {
    if (where_ == Where::kHeader) {
      if (ReadHeader()) {
        where_ = Where::kBlockHeader;
      } else {
        Fail();
      }
    } else if (where_ == Where::kBlockHeader) {
      if (!ReadBlockHeader()) Fail();
    } else if (where_ == Where::kStored) {
      const int64_t step = std::min({stored_left_, size - write_, in_.end - in_.in});
      if (step == 0 && stored_left_ > 0) {  // the input ended inside the block
        Fail();
        break;
      }
      std::memcpy(buffer_.data() + write_, in_.in, static_cast<size_t>(step));
      in_.in += step;
      write_ += step;
      total_decoded_ += step;
      stored_left_ -= step;
      if (stored_left_ == 0) where_ = last_block_ ? Where::kTrailer : Where::kBlockHeader;
    } else if (where_ == Where::kCodes) {
      DecodeCodes(buffer_.data() + size - kMaxMatch);
    } else if (where_ == Where::kTrailer) {
      adler_ = libdeflate_adler32(adler_, buffer_.data() + unsummed,
                                  static_cast<size_t>(write_ - unsummed));
      unsummed = write_;
      if (ReadTrailer()) {
        where_ = Where::kDone;
      } else {
        Fail();
      }
    } else {
      break;
    }
  }
  if (where_ != Where::kError) {
    adler_ = libdeflate_adler32(adler_, buffer_.data() + unsummed,
                                static_cast<size_t>(write_ - unsummed));
  }
}

Inflater::Status Inflater::Next(int64_t max, const unsigned char** data, int64_t* size) {
  *data = nullptr;
  *size = 0;
  if (read_ == write_) {
    if (where_ == Where::kDone) return Status::kEnd;
    if (where_ == Where::kError) return Status::kError;
    Fill();
    if (read_ == write_) return where_ == Where::kDone ? Status::kEnd : Status::kError;
  }
  const int64_t step = std::min(max, write_ - read_);
  *data = buffer_.data() + read_;
  *size = step;
  read_ += step;
  total_out_ += step;
  return Status::kOk;
}

bool Inflater::Read(unsigned char* out, int64_t length) {
  while (length > 0) {
    const unsigned char* data = nullptr;
    int64_t got = 0;
    if (Next(length, &data, &got) != Status::kOk) return false;
    std::memcpy(out, data, static_cast<size_t>(got));
    out += got;
    length -= got;
  }
  return true;
}
