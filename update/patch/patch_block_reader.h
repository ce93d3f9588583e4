#pragma once

#include <cstdint>

#include "update/patch/patch_format.h"

class PatchBlockSource;
class SequentialFileWriter;

// The old file of an add: an open descriptor read with pread, and its length.
struct PatchOldFile {
  int fd = -1;
  int64_t length = 0;
};

// A read cursor over one block of a decompressed patch, held in memory or inflated as it is read.
// It never reads outside [begin, end) of its own block, whatever lengths the patch asks for.
class PatchBlockReader {
 public:
  // `data` is the whole patch (not owned); begin <= end must lie inside it.
  PatchBlockReader(const unsigned char* data, int64_t begin, int64_t end)
      : data_(data), position_(begin), end_(end) {}
  // The block [begin, end) of a patch being inflated: `stream` (not owned) stands at `begin`.
  // Each slice is produced in pieces of `piece` bytes, so the buffers, and memory, stay small.
  PatchBlockReader(PatchBlockSource* stream, int64_t begin, int64_t end, int64_t piece)
      : stream_(stream), position_(begin), end_(end), piece_(piece) {}

  int64_t remaining() const { return end_ - position_; }

  // The next `length` bytes, advancing past them; null when fewer remain (those that remain are
  // consumed). From an inflated block at most kPatchIntegerSize bytes at a time.
  const unsigned char* Take(int64_t length);

  // Writes `length` bytes of this block to `out` in slices of kPatchChunkSize. For an add, `old`
  // is given and the old bytes from `old_position` on (zero outside the old file) are added modulo
  // 256; for a copy it is null. `buffer` holds at least min(length, kPatchChunkSize) bytes, or of
  // the piece size for an inflated block. Stops after a full slice when ExitRequestedFlag is set.
  // Returns `length`, or -1 (a full slice failed or the exit flag), -2 (the remainder failed).
  int64_t WriteRange(int64_t length, SequentialFileWriter* out, const PatchOldFile* old,
                     int64_t old_position, unsigned char* buffer);

  // One slice of WriteRange, in pieces. Returns `length`, or -1 (block too short), -2 (old file
  // read error), -3 (old file shorter than its length said), -4 (write failed), -5 (write short).
  int64_t WriteChunk(int64_t length, SequentialFileWriter* out, const PatchOldFile* old,
                     int64_t old_position, unsigned char* buffer);

 private:
  int64_t WritePiece(int64_t length, SequentialFileWriter* out, const PatchOldFile* old,
                     int64_t old_position, unsigned char* buffer);
  // An add, produced in the writer's own buffer: the old bytes are read straight into it and the
  // diff bytes added over them, so the new bytes are copied once (by the read) and a source that
  // knows its zero runs skips them. Returns as WriteChunk.
  int64_t AddPiece(int64_t length, SequentialFileWriter* out, const PatchOldFile& old,
                   int64_t old_position, unsigned char* scratch);
  // The next `length` bytes: in place, or inflated into `scratch`; null when fewer remain.
  const unsigned char* Fetch(int64_t length, unsigned char* scratch);

  const unsigned char* data_ = nullptr;
  PatchBlockSource* stream_ = nullptr;
  int64_t position_;
  int64_t end_;
  int64_t piece_ = kPatchChunkSize;
  unsigned char value_[kPatchIntegerSize] = {};  // a control value taken from a stream
};
