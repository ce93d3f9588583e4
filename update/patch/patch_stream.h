#pragma once

// A patch container read without ever holding the decompressed patch: the compressed bytes stay
// in memory (they are small next to the file they describe) and each block of the patch is
// inflated by its own cursor as the applier consumes it. The diff block, which is nearly the size
// of the new file, is kept from the checking pass in a zero-run store when that fits its budget,
// so that only one inflating pass goes over it.

#include <cstdint>
#include <memory>
#include <vector>

#include "update/patch/inflater.h"
#include "update/patch/patch_block_source.h"
#include "update/patch/patch_format.h"
#include "update/patch/zero_run_store.h"

// An inflating read position inside the decompressed patch.
class PatchInflateCursor : public PatchBlockSource {
 public:
  explicit PatchInflateCursor(const Inflater& at) : inflater_(at) {}

  // Inflates the next `length` bytes into `out`. False when the stream cannot give them (which a
  // container that passed StreamedPatch::Open never does inside its declared length).
  bool Read(unsigned char* out, int64_t length) override { return inflater_.Read(out, length); }

 private:
  Inflater inflater_;
};

// Memory the diff block may take in the zero-run store; beyond it the block is inflated again.
inline constexpr int64_t kDiffStoreBudget = 24 << 20;

class StreamedPatch {
 public:
  StreamedPatch() = default;
  StreamedPatch(const StreamedPatch&) = delete;
  StreamedPatch& operator=(const StreamedPatch&) = delete;

  // Reads the container at the current position of `fd` and checks it with one inflating pass
  // that keeps no output: the same checks and result codes as ReadPatchContainer (a container
  // that one refuses, this refuses with the same code), in memory bounded by the compressed
  // bytes (and the diff store's budget). On the way it notes where the patch's three blocks
  // start, so each can be read later without inflating what lies before it again, and keeps the
  // diff block when its runs fit the budget. Returns kContainerDone or the failure code.
  int Open(int fd);

  // The decompressed patch's length and its first bytes (up to the header's size).
  int64_t length() const { return length_; }
  const unsigned char* head() const { return head_; }
  int64_t head_length() const { return head_length_; }

  // A cursor at the start of block `block` (0 control, 1 diff, 2 extra). Only after Open
  // succeeded with a valid header; null otherwise.
  std::unique_ptr<PatchInflateCursor> BlockCursor(int block) const;
  // The bytes of block `block` from its start: the kept diff block, or else a cursor. The patch
  // must outlive the source.
  std::unique_ptr<PatchBlockSource> BlockSource(int block) const;
  // Whether the diff block was kept (no second inflating pass over it).
  bool diff_kept() const { return diff_ != nullptr; }

  // The diff store's budget for every patch opened from now on (tests: 0 forces the second pass).
  static void SetDiffBudgetForTesting(int64_t budget);

 private:
  void NoteStarts(const Inflater& pass, const int64_t* starts, int64_t produced, int* next_start);

  std::vector<unsigned char> compressed_;
  int64_t length_ = 0;
  unsigned char head_[kPatchHeaderSize] = {};
  int64_t head_length_ = 0;
  // The stream's state where each block starts (empty when the header is invalid).
  std::unique_ptr<Inflater> starts_[3];
  // The diff block, when it was kept.
  std::unique_ptr<ZeroRunStore> diff_;
};
