#pragma once

// A patch's diff block kept in memory from the pass that checks the container until the apply
// reads it, so the apply does not inflate the block a second time. Where the new file equals the
// old, the diff bytes are zero, so a diff block is mostly long zero runs: they are kept by their
// length alone and the other bytes as they are. Memory is bounded: once the runs would take more
// than the budget, the store gives up and frees what it held, and the caller inflates the block
// again instead. One thread: the owner appends, then reads through readers.

#include <cstdint>
#include <memory>
#include <vector>

#include "update/patch/patch_block_source.h"

class ZeroRunStore {
 public:
  // `expected` is the block's length when known (0 otherwise): the runs' buffer is then taken at
  // once, as large as the block can need within the budget, so it never grows by steps.
  explicit ZeroRunStore(int64_t budget, int64_t expected = 0);
  ZeroRunStore(const ZeroRunStore&) = delete;
  ZeroRunStore& operator=(const ZeroRunStore&) = delete;

  // Appends the block's next bytes. Returns false, now and for every later call, once the budget
  // is exceeded; what was held is then freed.
  bool Append(const unsigned char* data, int64_t length);
  // Ends the block. False when the store gave up.
  bool Finish();

  bool kept() const { return !given_up_; }
  // Bytes appended so far.
  int64_t length() const { return length_; }
  // Bytes the runs hold in memory (what the budget bounds; a growing buffer briefly holds half as
  // much again while it is copied). Other bytes are gathered in at most 64 KiB besides.
  int64_t footprint() const { return runs_capacity_; }

  // A reader from the first byte; only after Finish returned true. The store must outlive it.
  std::unique_ptr<PatchBlockSource> NewReader() const;

 private:
  class Reader;
  // Where the literal being formed lies in the piece being appended, and the piece's last byte
  // that is not zero (-1 for none yet).
  struct Piece {
    const unsigned char* data;
    int64_t begin = -1;  // -1: the literal holds no byte of this piece yet
    int64_t end = -1;
    int64_t last = -1;
  };
  // The byte at `at` of the piece is not zero: it joins the literal or starts the next one.
  void TakeNonZero(Piece* piece, int64_t at);
  // The literal (gathered bytes, then the piece's) goes into the runs.
  void EmitLiteral(const Piece& piece);
  void EmitRun(int64_t zeros, const unsigned char* literal, int64_t length);
  void GiveUp();

  int64_t budget_;
  bool given_up_ = false;
  bool finished_ = false;
  int64_t length_ = 0;
  // The runs: each a varint count of zeros, a varint count of other bytes, then those bytes.
  std::unique_ptr<unsigned char[]> runs_;
  int64_t runs_size_ = 0;
  int64_t runs_capacity_ = 0;
  // Set from the first byte that is not zero on: a literal is always being formed after it.
  bool literal_open_ = false;
  // Zeros before the literal being formed, its bytes gathered from earlier pieces, and zeros seen
  // after its last byte that are not yet known to be long enough to end it.
  int64_t zeros_before_ = 0;
  std::vector<unsigned char> literal_;
  int64_t open_zeros_ = 0;
};
