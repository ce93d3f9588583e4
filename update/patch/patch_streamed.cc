#include "update/patch/patch_streamed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "base/files/file_io.h"
#include "base/strings/string_util.h"
#include "update/patch/exit_requested_flag.h"
#include "update/patch/patch_container.h"
#include "update/patch/patch_format.h"
#include "update/patch/sequential_file_writer.h"

namespace {

// Small adds and copies are gathered into writes of this size.
constexpr int64_t kWriteBufferSize = 1 << 20;

// Reads one value of a control triple: 0, kStepControlShort or kStepBadTriple.
int ReadControlValue(PatchBlockReader* control, int64_t* value) {
  const unsigned char* bytes = control->Take(kPatchIntegerSize);
  if (bytes == nullptr) return kStepControlShort;
  return DecodePatchInteger(bytes, value) ? 0 : kStepBadTriple;
}

int RunTriples(PatchBlockReader* control, PatchBlockReader* diff, PatchBlockReader* extra,
               const PatchOldFile& old, int64_t new_length, SequentialFileWriter* out,
               unsigned char* buffer, unsigned char* old_buffer) {
  int64_t new_position = 0;
  int64_t old_position = 0;
  while (new_position < new_length) {
    int64_t add = 0, copy = 0, step = 0;
    int status = ReadControlValue(control, &add);
    if (status == 0) status = ReadControlValue(control, &copy);
    if (status == 0) status = ReadControlValue(control, &step);
    if (status != 0) return status;
    if (add < 0 || copy < 0 || new_position + add > new_length) return kStepBadTriple;
    if (diff->WriteRange(add, out, &old, old_position, buffer, old_buffer) < 0) {
      return kStepAddFailed;
    }
    if (new_position + add + copy > new_length) return kStepCopyPastEnd;
    if (extra->WriteRange(copy, out, nullptr, 0, buffer, nullptr) < 0) return kStepCopyFailed;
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

}  // namespace

int ApplyPatchStreamed(const PatchOldFile& old, int new_fd, int64_t new_length,
                       const unsigned char* patch, int64_t patch_length, int* detail) {
  *detail = kStepNone;
  PatchHeader header;
  if (!ParsePatchHeader(patch, patch_length, &header)) return kPatchCorruptHeader;
  const int64_t control_end = kPatchHeaderSize + header.control_length;
  if (control_end > patch_length) return kPatchControlPastEnd;
  const int64_t diff_end = control_end + header.diff_length;
  if (diff_end > patch_length) return kPatchDiffPastEnd;

  PatchBlockReader control(patch, kPatchHeaderSize, control_end);
  PatchBlockReader diff(patch, control_end, diff_end);
  PatchBlockReader extra(patch, diff_end, patch_length);

  // The slice buffers only ever hold add bytes, and no add can exceed the new length or the diff
  // block, so small patches need small buffers.
  const int64_t slice =
      std::clamp<int64_t>(std::min(new_length, header.diff_length), 1, kPatchChunkSize);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[slice]);
  if (!buffer) return kPatchFirstBufferFailed;
  std::unique_ptr<unsigned char[]> old_buffer(new (std::nothrow) unsigned char[slice]);
  if (!old_buffer) return kPatchSecondBufferFailed;

  SequentialFileWriter out(new_fd, std::clamp<int64_t>(new_length, 1, kWriteBufferSize));
  *detail =
      RunTriples(&control, &diff, &extra, old, new_length, &out, buffer.get(), old_buffer.get());
  // What was produced stays in the file even after a failure; a failed last write is the
  // copy step's failure, never a short file reported as complete.
  const SequentialFileWriter::Status flushed = out.Flush();
  if (*detail == kStepNone && flushed != SequentialFileWriter::kOk) *detail = kStepCopyFailed;
  return *detail < 0 ? kPatchStepFailed : kPatchApplied;
}

int ApplyPatchFile(const std::filesystem::path& old_path, const std::filesystem::path& new_path,
                   const std::filesystem::path& patch_path, int* last_error) {
  const int patch_fd = base::OpenForReading(patch_path.string());
  if (patch_fd < 0) {
    *last_error = errno;
    return kPatchFileUnreadable;
  }
  std::vector<unsigned char> patch;
  const int read_status = ReadPatchContainer(patch_fd, &patch);
  close(patch_fd);
  if (read_status <= 0) return kPatchFileUnreadable;

  PatchHeader header;
  if (!ParsePatchHeader(patch.data(), static_cast<int64_t>(patch.size()), &header)) {
    return kPatchHeaderInvalid;
  }
  PatchOldFile old;
  old.fd = base::OpenForReading(old_path.string());
  if (old.fd < 0) return kPatchOldFileUnopenable;
  old.length = FileLength(old.fd);
  if (old.length < 0) {
    close(old.fd);
    return kPatchOldFileUnopenable;
  }
  const int new_fd = base::CreateForWriting(new_path.string());
  if (new_fd < 0) {
    close(old.fd);
    return kPatchNewFileUncreatable;
  }
  *last_error = 0;
  int detail = 0;
  int result = ApplyPatchStreamed(old, new_fd, header.new_length, patch.data(),
                                  static_cast<int64_t>(patch.size()), &detail);
  *last_error = detail;
  close(old.fd);
  // A file that fails to close may not hold what was written.
  if (close(new_fd) != 0 && result == kPatchApplied) {
    result = kPatchStepFailed;
    *last_error = kStepCopyFailed;
  }
  return result;
}

int ApplyPatchFileA(const std::string& old_path, const std::string& new_path,
                    const std::string& patch_path, int* last_error) {
  return ApplyPatchFile(old_path, new_path, patch_path, last_error);
}

int ApplyPatchFileW(const std::wstring& old_path, const std::wstring& new_path,
                    const std::wstring& patch_path, int* last_error) {
  return ApplyPatchFile(ToFsPath(old_path), ToFsPath(new_path), ToFsPath(patch_path), last_error);
}
