#include "update/patch/patch_block_reader.h"

#include <algorithm>
#include <cstring>

#include "base/files/file_io.h"
#include "update/patch/exit_requested_flag.h"
#include "update/patch/patch_block_source.h"
#include "update/patch/patch_format.h"
#include "update/patch/sequential_file_writer.h"

const unsigned char* PatchBlockReader::Take(int64_t length) {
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
                                     unsigned char* buffer, unsigned char* old_buffer) {
  const int64_t full_chunks = length / kPatchChunkSize;
  const int64_t remainder = length % kPatchChunkSize;
  for (int64_t i = 0; i < full_chunks; ++i) {
    if (WriteChunk(kPatchChunkSize, out, old, old_position, buffer, old_buffer) !=
        kPatchChunkSize) {
      return -1;
    }
    old_position += kPatchChunkSize;
    if (ExitRequestedFlag.load(std::memory_order_relaxed)) return -1;
  }
  if (remainder > 0 &&
      WriteChunk(remainder, out, old, old_position, buffer, old_buffer) != remainder) {
    return -2;
  }
  return length;
}

int64_t PatchBlockReader::WriteChunk(int64_t length, SequentialFileWriter* out,
                                     const PatchOldFile* old, int64_t old_position,
                                     unsigned char* buffer, unsigned char* old_buffer) {
  for (int64_t done = 0; done < length;) {
    const int64_t piece = std::min(piece_, length - done);
    const int64_t wrote = WritePiece(piece, out, old, old_position + done, buffer, old_buffer);
    if (wrote != piece) return wrote;
    done += piece;
  }
  return length;
}

int64_t PatchBlockReader::WritePiece(int64_t length, SequentialFileWriter* out,
                                     const PatchOldFile* old, int64_t old_position,
                                     unsigned char* buffer, unsigned char* old_buffer) {
  const unsigned char* source = Fetch(length, buffer);
  if (source == nullptr) return -1;
  if (old != nullptr && old_buffer != nullptr) {
    if (source != buffer) std::memcpy(buffer, source, static_cast<size_t>(length));
    const int64_t first = std::max<int64_t>(old_position, 0);
    const int64_t last = std::min<int64_t>(old_position + length, old->length);
    if (first < last) {
      const int64_t count = last - first;
      const int64_t got = base::PreadFully(old->fd, old_buffer, count, first);
      if (got < 0) return -2;
      if (got < count) return -3;
      unsigned char* target = buffer + (first - old_position);
      for (int64_t i = 0; i < count; ++i)
        target[i] = static_cast<unsigned char>(target[i] + old_buffer[i]);
    }
    source = buffer;
  }
  switch (out->Write(source, length)) {
    case SequentialFileWriter::kOk:
      return length;
    case SequentialFileWriter::kFailed:
      return -4;
    case SequentialFileWriter::kShort:
      return -5;
  }
  return -4;
}
