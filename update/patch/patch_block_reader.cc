/*
 * Moves bytes from one block of a patch into the output file, either as they are or added onto
 * bytes of the old file. WriteRange cuts a request into slices, WriteChunk cuts a slice into
 * pieces, and WritePiece sends each piece to Fetch and the writer for a copy, or to AddPiece for
 * an add. Both paths advance position_, which indexes data_ for a block in memory but only tracks
 * the bound for a stream, whose own read position must move in step with it.
 */
#include "update/patch/patch_block_reader.h"

#include <algorithm>
#include <cstring>

#include "Launcher/util/exit_requested_flag.h"
#include "base/files/file_io.h"
#include "update/patch/patch_block_source.h"
#include "update/patch/patch_format.h"
#include "update/patch/sequential_file_writer.h"

namespace {

// WriteChunk's result for a writer's status.
int64_t WriteStatusToResult(SequentialFileWriter::Status status, int64_t length) {
  switch (status) {
    case SequentialFileWriter::kOk:
      return length;
    case SequentialFileWriter::kFailed:
      return -4;
    case SequentialFileWriter::kShort:
      return -5;
  }
  return -4;
}

// Puts the old file's bytes [position, position + count) into `out`, zeros where they lie outside
// the file. Returns 0, -2 (read error) or -3 (the file is shorter than its length said).
int64_t ReadOld(const PatchOldFile& old, int64_t position, int64_t count, unsigned char* out) {
  // With position -3, count 10 and a 5-byte old file, first is 0 and last is 5: three zeros, five
  // file bytes at out + 3, then two zeros from out + 8. Clamping last from first upwards makes a
  // range wholly outside the file come out empty.
  const int64_t end = position + count;
  const int64_t first = std::clamp<int64_t>(position, 0, old.length);
  const int64_t last = std::clamp<int64_t>(end, first, old.length);
  if (first >= last) {
    std::memset(out, 0, static_cast<size_t>(count));
    return 0;
  }
  std::memset(out, 0, static_cast<size_t>(first - position));
  const int64_t got = base::PreadFully(old.fd, out + (first - position), last - first, first);
  if (got < 0) return -2;
  if (got < last - first) return -3;
  std::memset(out + (last - position), 0, static_cast<size_t>(end - last));
  return 0;
}

}  // namespace

const unsigned char* PatchBlockReader::Take(int64_t length) {
  // Stream bytes land in value_, which holds kPatchIntegerSize bytes, so a longer request would
  // overrun it. The next Take from a stream overwrites the bytes returned here.
  if (stream_ != nullptr && length > kPatchIntegerSize) return nullptr;
  return Fetch(length, value_);
}

const unsigned char* PatchBlockReader::Fetch(int64_t length, unsigned char* scratch) {
  if (length < 0) return nullptr;
  if (length > remaining()) {
    // What remains is consumed (an inflated block's bytes need not be produced for that).
    position_ = end_;
    return nullptr;
  }
  if (stream_ != nullptr) {
    if (!stream_->Read(scratch, length)) {
      position_ = end_;
      return nullptr;
    }
    position_ += length;
    return scratch;
  }
  const unsigned char* taken = data_ + position_;
  position_ += length;
  return taken;
}

int64_t PatchBlockReader::WriteRange(int64_t length, SequentialFileWriter* out,
                                     const PatchOldFile* old, int64_t old_position,
                                     unsigned char* buffer) {
  const int64_t full_chunks = length / kPatchChunkSize;
  const int64_t remainder = length % kPatchChunkSize;
  for (int64_t i = 0; i < full_chunks; ++i) {
    // The finer codes of WriteChunk are dropped here; a caller that needs the cause has to call
    // WriteChunk itself.
    if (WriteChunk(kPatchChunkSize, out, old, old_position, buffer) != kPatchChunkSize) {
      return -1;
    }
    old_position += kPatchChunkSize;
    if (ExitRequestedFlag.load(std::memory_order_relaxed)) return -1;
  }
  if (remainder > 0 && WriteChunk(remainder, out, old, old_position, buffer) != remainder) {
    return -2;
  }
  return length;
}

int64_t PatchBlockReader::WriteChunk(int64_t length, SequentialFileWriter* out,
                                     const PatchOldFile* old, int64_t old_position,
                                     unsigned char* buffer) {
  for (int64_t done = 0; done < length;) {
    // For a block in memory piece_ keeps its default of kPatchChunkSize, so a slice from
    // WriteRange goes through in one pass.
    const int64_t piece = std::min(piece_, length - done);
    const int64_t wrote = WritePiece(piece, out, old, old_position + done, buffer);
    if (wrote != piece) return wrote;
    done += piece;
  }
  return length;
}

int64_t PatchBlockReader::WritePiece(int64_t length, SequentialFileWriter* out,
                                     const PatchOldFile* old, int64_t old_position,
                                     unsigned char* buffer) {
  if (old != nullptr) return AddPiece(length, out, *old, old_position, buffer);
  const unsigned char* source = Fetch(length, buffer);
  if (source == nullptr) return -1;
  return WriteStatusToResult(out->Write(source, length), length);
}

int64_t PatchBlockReader::AddPiece(int64_t length, SequentialFileWriter* out,
                                   const PatchOldFile& old, int64_t old_position,
                                   unsigned char* scratch) {
  // Checked for the whole piece before anything is reserved, so a block that is too short adds
  // nothing to the output.
  if (length > remaining()) {
    position_ = end_;
    return -1;
  }
  for (int64_t done = 0; done < length;) {
    unsigned char* space = nullptr;
    int64_t room = 0;
    const SequentialFileWriter::Status reserved = out->Reserve(&space, &room);
    if (reserved != SequentialFileWriter::kOk) return WriteStatusToResult(reserved, length);
    // The writer may offer less room than the piece needs, hence the loop. The count never exceeds
    // the piece length, which keeps the stream's use of scratch within its size.
    const int64_t count = std::min(room, length - done);
    const int64_t read = ReadOld(old, old_position + done, count, space);
    if (read < 0) return read;
    if (stream_ != nullptr) {
      if (!stream_->AddTo(space, count, scratch)) {
        position_ = end_;
        return -1;
      }
    } else {
      AddDiffBytes(space, data_ + position_, count);
    }
    position_ += count;
    // Committed only once the old bytes are read and the diff added, so a failure above leaves
    // this round's half-made bytes uncommitted; earlier rounds stay committed.
    out->Commit(count);
    done += count;
  }
  return length;
}
