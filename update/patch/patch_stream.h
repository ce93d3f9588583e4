#pragma once

// A patch container read without ever holding the decompressed patch: the compressed bytes stay
// in memory (they are small next to the file they describe) and each block of the patch is
// inflated by its own cursor as the applier consumes it.

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "update/patch/patch_format.h"

// An inflating read position inside the decompressed patch. Not copyable: it owns a zlib stream.
class PatchInflateCursor {
 public:
  ~PatchInflateCursor();
  PatchInflateCursor(const PatchInflateCursor&) = delete;
  PatchInflateCursor& operator=(const PatchInflateCursor&) = delete;

  // Inflates the next `length` bytes into `out`. False when the stream cannot give them (which a
  // container that passed StreamedPatch::Open never does inside its declared length).
  bool Read(unsigned char* out, int64_t length);

 private:
  friend class StreamedPatch;
  PatchInflateCursor() = default;
  z_stream stream_{};
  bool live_ = false;
};

class StreamedPatch {
 public:
  StreamedPatch() = default;
  StreamedPatch(const StreamedPatch&) = delete;
  StreamedPatch& operator=(const StreamedPatch&) = delete;

  // Reads the container at the current position of `fd` and checks it with one inflating pass
  // that keeps no output: the same checks and result codes as ReadPatchContainer (a container
  // that one refuses, this refuses with the same code), in memory bounded by the compressed
  // bytes. On the way it notes where the patch's three blocks start, so each can be read later
  // without inflating what lies before it again. Returns kContainerDone or the failure code.
  int Open(int fd);

  // The decompressed patch's length and its first bytes (up to the header's size).
  int64_t length() const { return length_; }
  const unsigned char* head() const { return head_; }
  int64_t head_length() const { return head_length_; }

  // A cursor at the start of block `block` (0 control, 1 diff, 2 extra). Only after Open
  // succeeded with a valid header; null otherwise or when zlib has no memory.
  std::unique_ptr<PatchInflateCursor> BlockCursor(int block) const;

 private:
  bool NoteStarts(const PatchInflateCursor& pass, const int64_t* starts, int64_t produced,
                  int* next_start);

  std::vector<unsigned char> compressed_;
  int64_t length_ = 0;
  unsigned char head_[kPatchHeaderSize] = {};
  int64_t head_length_ = 0;
  // The stream's state where each block starts (empty when the header is invalid).
  std::unique_ptr<PatchInflateCursor> starts_[3];
};
