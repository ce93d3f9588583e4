#include "update/patch/patch_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "update/patch/patch_container.h"

namespace {

// Output of the checking pass goes here and is dropped. zlib copies the last 32 KiB of every
// call's output into its window, so large calls inflate faster (about a quarter on long runs).
constexpr int64_t kScratchSize = 4 << 20;

std::atomic<int64_t> g_diff_budget{kDiffStoreBudget};

}  // namespace

void StreamedPatch::SetDiffBudgetForTesting(int64_t budget) { g_diff_budget.store(budget); }

PatchInflateCursor::~PatchInflateCursor() {
  if (live_) inflateEnd(&stream_);
}

bool PatchInflateCursor::Read(unsigned char* out, int64_t length) {
  while (length > 0) {
    const uInt step = static_cast<uInt>(std::min<int64_t>(length, UINT32_MAX));
    stream_.next_out = out;
    stream_.avail_out = step;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    const uInt produced = step - stream_.avail_out;
    out += produced;
    length -= produced;
    if (length > 0 && (status != Z_OK || produced == 0)) return false;
  }
  return true;
}

// Notes every block start reached at `produced`; a block past the declared end is never read.
bool StreamedPatch::NoteStarts(const PatchInflateCursor& pass, const int64_t* starts,
                               int64_t produced, int* next_start) {
  while (*next_start < 3 && starts[*next_start] >= 0 && starts[*next_start] == produced) {
    auto cursor = std::unique_ptr<PatchInflateCursor>(new PatchInflateCursor);
    // inflateCopy takes a non-const source but does not change it.
    if (inflateCopy(&cursor->stream_, const_cast<z_stream*>(&pass.stream_)) != Z_OK) return false;
    cursor->live_ = true;
    starts_[(*next_start)++] = std::move(cursor);
  }
  return true;
}

int StreamedPatch::Open(int fd) {
  uint32_t declared = 0;
  const int status = ReadPatchContainerInput(fd, &declared, &compressed_);
  if (status != 0) return status;
  if (declared > static_cast<uint32_t>(kMaxPatchValue)) return kContainerInflateFailed;
  length_ = declared;

  PatchInflateCursor pass;
  if (inflateInit(&pass.stream_) != Z_OK) return kContainerInflateFailed;
  pass.live_ = true;
  pass.stream_.next_in = compressed_.data();
  pass.stream_.avail_in = static_cast<uInt>(compressed_.size());

  std::unique_ptr<unsigned char[]> scratch(new unsigned char[kScratchSize]);
  std::unique_ptr<ZeroRunStore> diff;  // made once the header gives the diff block's length
  // Where the blocks start, known once the header is out; -1 until then or when it is invalid.
  int64_t starts[3] = {-1, -1, -1};
  int next_start = 0;
  int64_t produced = 0;
  int zstatus = Z_OK;
  for (;;) {
    if (!NoteStarts(pass, starts, produced, &next_start)) return kContainerInflateFailed;
    // One byte beyond the declared length lets an over-long stream show itself; output stops
    // exactly at the header's end and at each block start.
    int64_t want = std::min<int64_t>(kScratchSize, length_ + 1 - produced);
    if (produced < kPatchHeaderSize) want = std::min<int64_t>(want, kPatchHeaderSize - produced);
    if (next_start < 3 && starts[next_start] > produced) {
      want = std::min<int64_t>(want, starts[next_start] - produced);
    }
    if (want <= 0) break;  // more output than declared
    pass.stream_.next_out = scratch.get();
    pass.stream_.avail_out = static_cast<uInt>(want);
    zstatus = inflate(&pass.stream_, Z_NO_FLUSH);
    const int64_t got = want - pass.stream_.avail_out;
    if (produced < kPatchHeaderSize && got > 0) {
      const int64_t keep = std::min<int64_t>(got, kPatchHeaderSize - produced);
      std::memcpy(head_ + produced, scratch.get(), static_cast<size_t>(keep));
      head_length_ = produced + keep;
    }
    // Output stops at every block start, so a piece lies inside one block.
    if (diff && produced >= starts[1] && produced < starts[2] && got > 0) {
      diff->Append(scratch.get(), got);
    }
    produced += got;
    if (starts[0] < 0 && next_start == 0 && produced >= kPatchHeaderSize) {
      PatchHeader header;
      if (ParsePatchHeader(head_, head_length_, &header)) {
        starts[0] = kPatchHeaderSize;
        starts[1] = starts[0] + header.control_length;
        starts[2] = starts[1] + header.diff_length;
        // Never more than the stream can give: a header may claim any length.
        diff = std::make_unique<ZeroRunStore>(
            g_diff_budget.load(), std::min<int64_t>(header.diff_length, length_ - starts[1]));
      } else {
        next_start = 3;  // nothing to note: the applier refuses the header
      }
    }
    if (zstatus == Z_STREAM_END) {
      // A block may start right at the end (an empty last block).
      if (!NoteStarts(pass, starts, produced, &next_start)) return kContainerInflateFailed;
      break;
    }
    if (zstatus != Z_OK && zstatus != Z_BUF_ERROR) break;
    if (got == 0) break;  // input exhausted before the end of the stream
  }
  if (zstatus != Z_STREAM_END || produced != length_) {
    for (auto& start : starts_) start.reset();
    compressed_.clear();
    compressed_.shrink_to_fit();
    return kContainerInflateFailed;
  }
  if (diff && starts_[1] && diff->Finish()) diff_ = std::move(diff);
  return kContainerDone;
}

std::unique_ptr<PatchInflateCursor> StreamedPatch::BlockCursor(int block) const {
  if (block < 0 || block > 2 || !starts_[block]) return nullptr;
  auto cursor = std::unique_ptr<PatchInflateCursor>(new PatchInflateCursor);
  if (inflateCopy(&cursor->stream_, &starts_[block]->stream_) != Z_OK) return nullptr;
  cursor->live_ = true;
  return cursor;
}

std::unique_ptr<PatchBlockSource> StreamedPatch::BlockSource(int block) const {
  if (block == 1 && diff_) return diff_->NewReader();
  return BlockCursor(block);
}
