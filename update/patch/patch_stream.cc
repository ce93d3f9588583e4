#include "update/patch/patch_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "update/patch/patch_container.h"

namespace {

// Output of the checking pass is handed out in views of at most this much and then dropped.
constexpr int64_t kPassStep = 4 << 20;

std::atomic<int64_t> g_diff_budget{kDiffStoreBudget};

}  // namespace

void StreamedPatch::SetDiffBudgetForTesting(int64_t budget) { g_diff_budget.store(budget); }

// Notes every block start reached at `produced`; a block past the declared end is never read.
void StreamedPatch::NoteStarts(const Inflater& pass, const int64_t* starts, int64_t produced,
                               int* next_start) {
  while (*next_start < 3 && starts[*next_start] >= 0 && starts[*next_start] == produced) {
    starts_[(*next_start)++] = std::make_unique<Inflater>(pass);
  }
}

int StreamedPatch::Open(int fd) {
  uint32_t declared = 0;
  const int status = ReadPatchContainerInput(fd, &declared, &compressed_);
  if (status != 0) return status;
  if (declared > static_cast<uint32_t>(kMaxPatchValue)) return kContainerInflateFailed;
  length_ = declared;

  Inflater pass(compressed_.data(), static_cast<int64_t>(compressed_.size()));
  std::unique_ptr<ZeroRunStore> diff;  // made once the header gives the diff block's length
  // Where the blocks start, known once the header is out; -1 until then or when it is invalid.
  int64_t starts[3] = {-1, -1, -1};
  int next_start = 0;
  int64_t produced = 0;
  Inflater::Status inflated = Inflater::Status::kOk;
  for (;;) {
    NoteStarts(pass, starts, produced, &next_start);
    // One byte beyond the declared length lets an over-long stream show itself; output stops
    // exactly at the header's end and at each block start.
    int64_t want = std::min<int64_t>(kPassStep, length_ + 1 - produced);
    if (produced < kPatchHeaderSize) want = std::min<int64_t>(want, kPatchHeaderSize - produced);
    if (next_start < 3 && starts[next_start] > produced) {
      want = std::min<int64_t>(want, starts[next_start] - produced);
    }
    if (want <= 0) break;  // more output than declared
    const unsigned char* data = nullptr;
    int64_t got = 0;
    inflated = pass.Next(want, &data, &got);
    if (inflated == Inflater::Status::kEnd) {
      // A block may start right at the end (an empty last block).
      NoteStarts(pass, starts, produced, &next_start);
      break;
    }
    if (inflated != Inflater::Status::kOk) break;
    if (produced < kPatchHeaderSize) {
      const int64_t keep = std::min<int64_t>(got, kPatchHeaderSize - produced);
      std::memcpy(head_ + produced, data, static_cast<size_t>(keep));
      head_length_ = produced + keep;
    }
    // Output stops at every block start, so a piece lies inside one block.
    if (diff && produced >= starts[1] && produced < starts[2]) diff->Append(data, got);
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
  }
  if (inflated != Inflater::Status::kEnd || produced != length_) {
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
  return std::make_unique<PatchInflateCursor>(*starts_[block]);
}

std::unique_ptr<PatchBlockSource> StreamedPatch::BlockSource(int block) const {
  if (block == 1 && diff_) return diff_->NewReader();
  return BlockCursor(block);
}
