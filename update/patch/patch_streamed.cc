#include "update/patch/patch_streamed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/md5.h"
#include "base/files/file_io.h"
#include "base/strings/string_util.h"
#include "update/patch/patch_format.h"
#include "update/patch/patch_stream.h"
#include "update/patch/sequential_file_writer.h"

namespace {

// Small adds and copies are gathered into writes of this size. Small, so that a buffer is likely
// still in the caches when the hashing and the writing threads read it after the applier filled
// it: with 1 MiB buffers (four of them) the update of a 1 GiB file by patch took about 10 %
// longer.
constexpr int64_t kWriteBufferSize = 256 << 10;
// Pieces of an inflated patch's slices: large enough for few calls, small enough that the
// applier's memory stays a few megabytes whatever the file size.
constexpr int64_t kStreamPiece = 4 << 20;
// Permissions of a patched file: rw-r--r--.
constexpr mode_t kPatchedFileMode = 0644;

// Reads one value of a control triple: 0, kStepControlShort or kStepBadTriple.
int ReadControlValue(PatchBlockReader* control, int64_t* value) {
  const unsigned char* bytes = control->Take(kPatchIntegerSize);
  if (bytes == nullptr) return kStepControlShort;
  return DecodePatchInteger(bytes, value) ? 0 : kStepBadTriple;
}

int RunTriples(PatchBlockReader* control, PatchBlockReader* diff, PatchBlockReader* extra,
               const PatchOldFile& old, int64_t new_length, SequentialFileWriter* out,
               unsigned char* buffer) {
  int64_t new_position = 0;
  int64_t old_position = 0;
  while (new_position < new_length) {
    int64_t add = 0, copy = 0, step = 0;
    int status = ReadControlValue(control, &add);
    if (status == 0) status = ReadControlValue(control, &copy);
    if (status == 0) status = ReadControlValue(control, &step);
    if (status != 0) return status;
    if (add < 0 || copy < 0 || new_position + add > new_length) return kStepBadTriple;
    if (diff->WriteRange(add, out, &old, old_position, buffer) < 0) {
      return kStepAddFailed;
    }
    if (new_position + add + copy > new_length) return kStepCopyPastEnd;
    if (extra->WriteRange(copy, out, nullptr, 0, buffer) < 0) return kStepCopyFailed;
    if (ExitRequestedFlag.load(std::memory_order_relaxed)) return kStepCancelled;
    old_position += add + step;
    new_position += add + copy;
  }
  return kStepNone;
}

int64_t FileLength(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

// The applier over three block readers, the header's checks done: slice buffers, the writer and
// the triples.
int ApplyBlocks(const PatchOldFile& old, int new_fd, int64_t new_length, int64_t slice,
                PatchBlockReader* control, PatchBlockReader* diff, PatchBlockReader* extra,
                Md5* md5, int* detail) {
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[slice]);
  if (!buffer) return kPatchFirstBufferFailed;

  SequentialFileWriter out(new_fd, std::clamp<int64_t>(new_length, 1, kWriteBufferSize), md5);
  *detail = RunTriples(control, diff, extra, old, new_length, &out, buffer.get());
  // What was produced stays in the file even after a failure; a failed last write is the
  // copy step's failure, never a short file reported as complete.
  const SequentialFileWriter::Status flushed = out.Flush();
  if (*detail == kStepNone && flushed != SequentialFileWriter::kOk) *detail = kStepCopyFailed;
  return *detail < 0 ? kPatchStepFailed : kPatchApplied;
}

// The header's checks, shared by both sources: 0, or kPatchCorruptHeader, kPatchControlPastEnd or
// kPatchDiffPastEnd.
int CheckBlocks(const unsigned char* head, int64_t head_length, int64_t patch_length,
                PatchHeader* header, int64_t* control_end, int64_t* diff_end) {
  if (!ParsePatchHeader(head, head_length, header)) return kPatchCorruptHeader;
  *control_end = kPatchHeaderSize + header->control_length;
  if (*control_end > patch_length) return kPatchControlPastEnd;
  *diff_end = *control_end + header->diff_length;
  if (*diff_end > patch_length) return kPatchDiffPastEnd;
  return 0;
}

// The core on a container inflated block by block: memory stays at a few slices whatever the
// sizes, and the new file's MD5 (when asked for) is taken as it is written.
int ApplyInflatedPatch(const PatchOldFile& old, int new_fd, int64_t new_length,
                       const StreamedPatch& patch, Md5* md5, int* detail) {
  *detail = kStepNone;
  PatchHeader header;
  int64_t control_end = 0, diff_end = 0;
  const int checked = CheckBlocks(patch.head(), patch.head_length(), patch.length(), &header,
                                  &control_end, &diff_end);
  if (checked != 0) return checked;
  std::unique_ptr<PatchBlockSource> sources[3];
  for (int block = 0; block < 3; ++block) {
    sources[block] = patch.BlockSource(block);
    if (!sources[block]) return kPatchFirstBufferFailed;
  }
  // Copies are inflated into the piece buffer too, so it is sized by the new file alone.
  const int64_t piece = std::clamp<int64_t>(new_length, 1, kStreamPiece);
  PatchBlockReader control(sources[0].get(), kPatchHeaderSize, control_end, piece);
  PatchBlockReader diff(sources[1].get(), control_end, diff_end, piece);
  PatchBlockReader extra(sources[2].get(), diff_end, patch.length(), piece);
  return ApplyBlocks(old, new_fd, new_length, piece, &control, &diff, &extra, md5, detail);
}

}  // namespace

int ApplyPatchStreamed(const PatchOldFile& old, int new_fd, int64_t new_length,
                       const unsigned char* patch, int64_t patch_length, int* detail) {
  *detail = kStepNone;
  PatchHeader header;
  int64_t control_end = 0, diff_end = 0;
  const int checked =
      CheckBlocks(patch, patch_length, patch_length, &header, &control_end, &diff_end);
  if (checked != 0) return checked;

  PatchBlockReader control(patch, kPatchHeaderSize, control_end);
  PatchBlockReader diff(patch, control_end, diff_end);
  PatchBlockReader extra(patch, diff_end, patch_length);

  // The slice buffers only ever hold add bytes, and no add can exceed the new length or the diff
  // block, so small patches need small buffers.
  const int64_t slice =
      std::clamp<int64_t>(std::min(new_length, header.diff_length), 1, kPatchChunkSize);
  return ApplyBlocks(old, new_fd, new_length, slice, &control, &diff, &extra, nullptr, detail);
}

int ApplyPatchFile(const std::filesystem::path& old_path, const std::filesystem::path& new_path,
                   const std::filesystem::path& patch_path, int* last_error) {
  return ApplyPatchFile(old_path, new_path, patch_path, last_error, nullptr);
}

int ApplyPatchFile(const std::filesystem::path& old_path, const std::filesystem::path& new_path,
                   const std::filesystem::path& patch_path, int* last_error, std::string* new_md5,
                   const PatchedFileCheck* expected) {
  if (new_md5 != nullptr) new_md5->clear();
  const int patch_fd = base::OpenForReading(patch_path.string());
  if (patch_fd < 0) {
    *last_error = errno;
    return kPatchFileUnreadable;
  }
  StreamedPatch patch;
  const int read_status = patch.Open(patch_fd);
  close(patch_fd);
  if (read_status <= 0) return kPatchFileUnreadable;

  PatchHeader header;
  if (!ParsePatchHeader(patch.head(), patch.head_length(), &header)) return kPatchHeaderInvalid;
  PatchOldFile old;
  old.fd = base::OpenForReading(old_path.string());
  if (old.fd < 0) return kPatchOldFileUnopenable;
  old.length = FileLength(old.fd);
  if (old.length < 0) {
    close(old.fd);
    return kPatchOldFileUnopenable;
  }
  // The new file replaces only a regular file: a folder, device or link under its name stays.
  struct stat existing;
  if (lstat(new_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    close(old.fd);
    return kPatchNewFileUncreatable;
  }
  const bool hash = new_md5 != nullptr || expected != nullptr;
  bool created = false;
  int result = kPatchApplied;
  std::string digest;
  const bool placed = base::ReplaceFile(new_path.string(), kPatchedFileMode, [&](int new_fd) {
    created = true;
    *last_error = 0;
    int detail = 0;
    Md5 md5;
    result =
        ApplyInflatedPatch(old, new_fd, header.new_length, patch, hash ? &md5 : nullptr, &detail);
    *last_error = detail;
    if (result != kPatchApplied) return false;
    if (hash) {
      md5.Finalize();
      digest = md5.HexDigest();
    }
    if (expected != nullptr && (digest != expected->md5 || header.new_length != expected->size)) {
      result = kPatchNewFileMismatch;
      return false;
    }
    return true;
  });
  close(old.fd);
  if (!created) return kPatchNewFileUncreatable;
  // A complete file that could not be put in place is the last step's failure.
  if (!placed && result == kPatchApplied) {
    result = kPatchStepFailed;
    *last_error = kStepCopyFailed;
  }
  if (result == kPatchApplied && new_md5 != nullptr) *new_md5 = digest;
  return result;
}

int ApplyPatchFileA(const std::string& old_path, const std::string& new_path,
                    const std::string& patch_path, int* last_error, std::string* new_md5,
                    const PatchedFileCheck* expected) {
  return ApplyPatchFile(old_path, new_path, patch_path, last_error, new_md5, expected);
}

int ApplyPatchFileW(const std::wstring& old_path, const std::wstring& new_path,
                    const std::wstring& patch_path, int* last_error) {
  return ApplyPatchFile(ToFsPath(old_path), ToFsPath(new_path), ToFsPath(patch_path), last_error);
}
