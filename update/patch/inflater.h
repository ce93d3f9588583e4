#pragma once

// A decoder of zlib streams (a two-byte header, deflate blocks, an Adler-32 trailer) whose
// compressed bytes are all in memory. It accepts and refuses exactly what zlib's inflate accepts
// and refuses with its default window, and produces the same bytes. It exists because a patch's
// diff block is mostly long runs of one byte, which zlib copies a byte at a time (about 2 s per
// GiB); here a run of one byte is a memset and a longer pattern whole copies, so a diff of long
// runs decodes many times faster.
//
// Output is decoded ahead into the decoder's own buffer and handed out as views into it, so a
// copy of the decoder is a second read position at the same place of the stream. One thread.

#include <cstdint>
#include <vector>

class Inflater {
 public:
  enum class Status {
    kOk,     // bytes were given, or more may follow
    kEnd,    // every byte of the stream was given and its trailer matched
    kError,  // the stream is malformed or cut short; no byte follows
  };

  // The stream's bytes must outlive the decoder and its copies.
  Inflater(const unsigned char* input, int64_t size);
  Inflater(const Inflater&) = default;
  Inflater& operator=(const Inflater&) = default;

  // Up to `max` (> 0) next bytes of output as a view valid until the next call on this decoder.
  // kOk with *size > 0 when bytes are given; kEnd or kError (with *size 0) once none follow.
  Status Next(int64_t max, const unsigned char** data, int64_t* size);

  // Copies the next `length` bytes into `out`; false when the stream cannot give them all.
  bool Read(unsigned char* out, int64_t length);

  // Bytes handed out so far.
  int64_t total_out() const { return total_out_; }

 private:
  // A canonical Huffman code: a table for codes of up to kFastBits bits, read in the stream's bit
  // order, and the counts and sorted symbols for the longer ones.
  static constexpr int kFastBits = 10;
  static constexpr int kMaxBits = 15;
  struct Code {
    // (symbol << 4) | length for a code of up to kFastBits bits; 0 where a longer code starts.
    uint16_t fast[1 << kFastBits];
    uint16_t count[kMaxBits + 1];
    uint16_t symbols[288];
    // Set when the code has no symbols at all: any use of it is an error.
    bool empty;
  };
  enum class Where { kHeader, kBlockHeader, kStored, kCodes, kTrailer, kDone, kError };

  // Builds `code` from `lengths` with zlib's rules; false when zlib would refuse the set.
  // `lengths_code` marks the code of the code lengths, which may not be incomplete.
  static bool Build(const uint8_t* lengths, int n, bool lengths_code, Code* code);
  // The compressed bytes not yet read and up to 64 bits taken from them, least significant
  // first. Inlined: they run for every symbol of the stream.
  struct BitReader {
    const unsigned char* in;
    const unsigned char* end;
    uint64_t bits = 0;
    int count = 0;
    // Whether `wanted` bits are held, after taking more bytes when there are any.
    [[gnu::always_inline]] inline bool Need(int wanted);
    [[gnu::always_inline]] inline uint32_t Take(int taken);
  };
  // The next symbol of `code`, or -1 when the bits are no code or the input ended.
  [[gnu::always_inline]] static inline int Decode(const Code& code, BitReader* in);
  bool ReadHeader();
  bool ReadBlockHeader();
  bool ReadDynamicCodes();
  bool ReadTrailer();
  // Decodes into the buffer until it is full (less a longest match) or the stream ends.
  void Fill();
  void DecodeCodes(unsigned char* limit);
  void Fail();

  BitReader in_;

  Where where_ = Where::kHeader;
  bool last_block_ = false;
  int64_t stored_left_ = 0;
  Code literals_{};
  Code distances_{};

  // The last 32 KiB of output (history for back references) followed by the decoded bytes not
  // yet handed out: [read_, write_).
  std::vector<unsigned char> buffer_;
  int64_t read_ = 0;
  int64_t write_ = 0;
  int64_t total_out_ = 0;
  int64_t total_decoded_ = 0;
  uint32_t adler_ = 1;
};
