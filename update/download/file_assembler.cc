#include "update/download/file_assembler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/md5.h"
#include "Launcher/util/md5_lanes.h"
#include "update/download/download_task.h"

namespace {

constexpr size_t kWriteBlock = 1 << 20;  // received bytes are written in blocks of this size
// Parts at least this long are written by the disk writer's thread.
constexpr int64_t kWriteBehindMin = 2 * kWriteBlock;
// Files at least this large are hashed while they download; a smaller one is read in less time
// than handing it to the hasher and waiting for it takes.
constexpr int64_t kHashWhileDownloading = 256 * 1024;
// How long a small file kept whole may wait for others to be hashed beside it.
constexpr uint32_t kMaxKeptDigestWaitMs = 20;

void EnsureFolderOf(const std::string& file) {
  std::string folder, name;
  if (SplitPath(file, folder, name) && !IsDirectory(folder)) MakeDirs(folder);
}

// Opens the local file for reading and writing, creating it (and its folder) when missing. The
// folder is looked at only when the open finds it missing: most files go into folders that exist.
int OpenLocalFile(const std::string& file) {
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    EnsureFolderOf(file);
    fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  return fd;
}

// Opens (creating) the local file and gives it exactly `size` bytes, so a longer file of an older
// version does not survive past the new end. Returns the open descriptor, or -1.
int PrepareLocalFile(const std::string& file, int64_t size) {
  int fd = OpenLocalFile(file);
  if (fd < 0) return -1;
  if (ftruncate(fd, size) != 0) {
    const int error = errno;  // the caller's message names the sizing's error
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A file found complete may be one an earlier run wrote and never flushed (it ended before the
// flush): the file counts as complete only once it is on the disk. Rare, and its MD5 was just read
// whole here, so the flush is made at once.
bool OnDisk(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS;
  close(fd);
  return synced;
}

}  // namespace

FileAssembler::FileAssembler(Host& host) : host_(host) {}

bool FileAssembler::CreateEmpty(const std::string& localFile, const std::string& record) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  const int fd = PrepareLocalFile(localFile, 0);
  if (fd < 0) return false;
  close(fd);
  disk_.Drop(localFile);
  DeleteFileIfExists(ResumeRecordPath(localFile, record));
  return true;
}

FileAssembler::Start FileAssembler::BeginFile(DownloadFileJob& job, int64_t partSize,
                                              PartList& ranges) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (job.md5.empty()) {
    // No MD5: no record and no check, only the bytes.
    job.sizeOnStart = true;
    return Start::kFresh;
  }
  // Checkpoints of an earlier request for this file are on disk before its record is read.
  disk_.Flush(job.localFile);
  bool recordPresent = false;
  if (LoadResumeRecordAt(job.localFile, job.record, job.md5, job.size, partSize, ranges,
                         &recordPresent)) {
    job.recordMayExist = true;
    int64_t outstanding = 0;
    for (const PartRange& r : ranges) outstanding += r.end - r.begin + 1;
    job.bytesFromEarlierRuns = job.size - outstanding;
    return Start::kResume;
  }

  struct stat st {};
  std::string actual;
  int64_t actualSize = 0;
  if (stat(job.localFile.c_str(), &st) == 0 && st.st_size == job.size) {
    switch (
        CheckFileMd5UnlessStopped(job.localFile, job.md5, ExitRequestedFlag, actual, actualSize)) {
      case FileCheck::kMatches:
        if (OnDisk(job.localFile)) return Start::kComplete;
        break;
      case FileCheck::kDiffers:
        break;
      case FileCheck::kStopped:
        // The player left while it was read: it may well be the file, so it stays as it is.
        return Start::kStopped;
    }
  }

  // A stale record (another MD5, or one that could not be read) must not outlive the new split.
  // The new record is first written with the first progress: until then it would only say
  // "everything outstanding", which is what no record means too.
  if (recordPresent) DeleteFileIfExists(job.record);
  job.sizeOnStart = true;
  return Start::kFresh;
}

void FileAssembler::StartHashing(DownloadFileJob& job, bool resumed) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (job.md5.empty()) return;
  if (job.size >= kHashWhileDownloading) {
    job.hash = hasher_.Begin(job.localFile, job.size);
  } else if (!resumed) {
    // One part that arrives in order: hashed as it is written, never read back.
    job.inlineMd5 = std::make_unique<Md5>();
  }
  if (resumed) AdvanceHash(job, nullptr);  // what earlier runs left on disk before the first gap
}

// A file that cannot be given its size (a device, say) is written as it stands; its MD5 is then
// taken from the whole file once complete, as the bytes hashed on their way in would not show what
// lies beyond the expected size.
void FileAssembler::PrepareFile(DownloadFileJob& job) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (!job.sizeOnStart) return;
  job.sizeOnStart = false;
  job.preparedFd = PrepareLocalFile(job.localFile, job.size);
  if (job.preparedFd < 0) job.inlineMd5.reset();
}

// The descriptor for a job's part: the file's own once it is sized (sizing it now if no one has),
// else a fresh one. -1 with errno set when the file cannot be opened.
int FileAssembler::OpenJobFile(DownloadFileJob& job) {
  PrepareFile(job);
  if (job.preparedFd >= 0) {
    const int fd = job.preparedFd;
    job.preparedFd = -1;
    return fd;
  }
  return OpenLocalFile(job.localFile);
}

bool FileAssembler::BeginAttempt(DownloadTask* task) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  task->fd = OpenJobFile(*task->job);
  if (task->fd < 0) return false;
  if (!task->job->inlineMd5 && task->end - task->next + 1 >= kWriteBehindMin) {
    // Large parts hand their blocks to the disk writer; small ones write at once.
    const int fd = fcntl(task->fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      task->disk = std::make_shared<DiskWriter::Part>(fd, task->next);
      task->buffer = disk_.TakeBuffer();
    }
  }
  task->claimed = task->next;  // the last attempt checkpointed everything before it
  return true;
}

bool FileAssembler::Receive(DownloadTask* task, const char* data, size_t n, bool flushTime) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  // A block is written before it would outgrow its buffer: growing it would copy it and double
  // its memory.
  if (!task->buffer.empty() && task->buffer.size() + n > task->buffer.capacity() &&
      !FlushBuffer(task)) {
    return false;
  }
  // A whole block's worth arriving at once is kept as it came and written below.
  const bool wholeBlock = task->buffer.empty() && n >= kWriteBlock;
  if (!wholeBlock && task->buffer.capacity() < kWriteBlock) {
    task->buffer.reserve(
        static_cast<size_t>(std::min<int64_t>(kWriteBlock, task->end - task->next + 1)));
  }
  AppendBytes(task->buffer, data, n);
  task->next += static_cast<int64_t>(n);
  task->job->received = true;
  if ((task->buffer.size() >= kWriteBlock || flushTime) && !FlushBuffer(task)) {
    // Later data must not land at a stale offset: end the attempt here.
    return false;
  }
  // Blocks handed to the disk writer count once it has written them, so look on every call.
  if (task->buffer.empty() || task->disk) AdvanceHash(*task->job, task);
  return true;
}

bool FileAssembler::FlushBuffer(DownloadTask* task) {
  if (TakeWriteFailure(task)) return false;
  if (task->buffer.empty()) return true;
  int64_t offset = task->FlushedOffset();
  if (task->disk) {
    DiskWriter::Block block = disk_.MakeBlock(std::move(task->buffer));
    // A block that follows everything before it (written or queued) is hashed from memory once
    // written, not read back.
    if (task->job->hash && !task->job->ended &&
        PrefixOf(*task->job, task).handed >= task->FlushedOffset()) {
      hasher_.Offer(task->job->hash, offset, block);
    }
    disk_.Write(task->disk, offset, std::move(block));
    task->buffer = disk_.TakeBuffer();
    return true;
  }
  const char* p = task->buffer.data();
  size_t left = task->buffer.size();
  while (left > 0) {
    ssize_t n = pwrite(task->fd, p, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int code = n < 0 ? errno : ENOSPC;
      task->job->writeError = code;
      host_.Trace("recv write failed:" + task->job->path + ":" + std::to_string(left) +
                  ":begin:" + std::to_string(offset) + ":end:" + std::to_string(task->end) +
                  ":errno:" + std::to_string(code));
      // Whatever was not written is fetched again from here.
      task->next = offset;
      task->buffer.clear();
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
    offset += n;
  }
  HashWritten(task, task->FlushedOffset(), task->buffer);
  task->buffer.clear();
  return true;
}

// A write the disk writer could not make ends the attempt where it failed; true when there was
// one (it is handled once).
bool FileAssembler::TakeWriteFailure(DownloadTask* task) {
  int64_t offset = 0, bytes = 0;
  int error = 0;
  if (!task->disk || !task->disk->Failure(&offset, &bytes, &error)) return false;
  task->job->writeError = error;
  host_.Trace("recv write failed:" + task->job->path + ":" + std::to_string(bytes) +
              ":begin:" + std::to_string(offset) + ":end:" + std::to_string(task->end) +
              ":errno:" + std::to_string(error));
  // Whatever was not written is fetched again from here; what the hasher holds past the failure
  // is not what the file will hold.
  task->next = offset;
  task->buffer.clear();
  task->disk.reset();
  hasher_.DropHeld(task->job->hash);
  return true;
}

// A small file's bytes go into its MD5 as they are written, while they are still in memory; a file
// written whole at once keeps its bytes instead, for a digest taken beside other files'. Bytes that
// do not continue what is hashed (a part resumed past bytes written by an earlier run) end that:
// the file is then read back once it is complete.
void FileAssembler::HashWritten(DownloadTask* task, int64_t offset, WriteBuffer& bytes) {
  DownloadFileJob& job = *task->job;
  if (!job.inlineMd5) return;
  if (offset != job.inlineHashed) {
    job.inlineMd5.reset();
    return;
  }
  const auto size = static_cast<int64_t>(bytes.size());
  if (offset == 0 && size == job.size && !job.md5.empty()) {
    // The whole file at once (the usual case for a small file): hashed later, side by side.
    job.keptWhole = true;
    job.kept = std::move(bytes);
    bytes = WriteBuffer();
    job.keptTick = host_.NowMs();
  } else {
    job.inlineMd5->Update(bytes.data(), bytes.size());
  }
  job.inlineHashed += size;
}

int64_t FileAssembler::WrittenOffset(const DownloadTask* task) {
  return task->disk ? task->disk->Written() : task->FlushedOffset();
}

// Outstanding ranges begin at what their records claim, which trails what is written: a part in
// transfer (`writer`, or one on the running list) counts with everything it has written, or
// handed to the disk writer. A part whose bytes are all written no longer holds the prefix back,
// even while its wave keeps it on the running list.
FileAssembler::FilePrefix FileAssembler::PrefixOf(const DownloadFileJob& job,
                                                  const DownloadTask* writer) const {
  FilePrefix prefix{job.size, job.size};
  for (const PartRange& r : job.parts) {
    const DownloadTask* part =
        writer && r.index == writer->partIndex ? writer : host_.RunningPart(job, r.index);
    // A range holds the prefix back at its first byte not yet written (handed); one that is all
    // written holds nothing back, though it stays listed until its transfer is collected.
    const int64_t written = part ? WrittenOffset(part) : r.begin;
    const int64_t handed = part ? part->FlushedOffset() : r.begin;
    if (written <= r.end) prefix.written = std::min(prefix.written, written);
    if (handed <= r.end) prefix.handed = std::min(prefix.handed, handed);
  }
  return prefix;
}

void FileAssembler::AdvanceHash(DownloadFileJob& job, const DownloadTask* writer) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (!job.hash || job.ended) return;
  const int64_t ready = PrefixOf(job, writer).written;
  if (ready <= job.hashReady) return;
  job.hashReady = ready;
  hasher_.Advance(job.hash, ready);
}

// The part's range in the record moves up to what it has written. The record must never claim
// bytes that are not on disk, and waiting for the disk would hold the transfers to its pace, so
// the record writer syncs the newly written bytes and then writes the record, on its own thread.
void FileAssembler::Checkpoint(DownloadTask* task) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  DownloadFileJob& job = *task->job;
  if (job.md5.empty() || job.ended) return;
  const int64_t flushed = task->FlushedOffset();
  if (flushed <= task->claimed) {
    // Nothing handed since the record last claimed this part: it has nothing to learn. A record
    // holds every outstanding range of the file, and attempts that bring nothing (a server that
    // refuses each part's range at once) would otherwise queue one copy of them each, faster than
    // the records are written: memory that grew with the file's size.
    std::lock_guard<std::mutex> guard(job.recordLock);
    auto range = std::find_if(job.parts.begin(), job.parts.end(),
                              [&](const PartRange& r) { return r.index == task->partIndex; });
    if (range != job.parts.end()) range->begin = WrittenOffset(task);
    return;
  }
  std::shared_ptr<DiskWriter::Part> part = task->disk;
  if (!part) {
    // Written here: a descriptor of its own lets the writer sync the bytes later.
    const int fd = fcntl(task->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;  // nothing to sync with: the record stays as it is
    part = std::make_shared<DiskWriter::Part>(fd, flushed);
  }
  PartList snapshot;
  {
    std::lock_guard<std::mutex> guard(job.recordLock);
    auto range = std::find_if(job.parts.begin(), job.parts.end(),
                              [&](const PartRange& r) { return r.index == task->partIndex; });
    if (range == job.parts.end()) return;
    range->end = task->end;
    // The record claims everything handed to the writer (it writes the record after those
    // bytes); the hash may only count what is written already.
    range->begin = flushed;
    snapshot = job.parts;
    range->begin = WrittenOffset(task);
    job.recordMayExist = true;
  }
  disk_.Checkpoint(job.localFile, job.md5, std::move(snapshot), std::move(part), task->claimed,
                   flushed, job.record);
  task->claimed = flushed;
}

bool FileAssembler::EndAttempt(DownloadTask* task) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  bool written = FlushBuffer(task);
  // The part's bytes are in the file before anything looks at it, and a write that failed
  // makes the part incomplete from there.
  if (task->disk) {
    disk_.WaitFor(task->disk);
    written = !TakeWriteFailure(task) && written;
  }
  // Keep what this attempt brought for the retry or a later run.
  if (written && !task->Complete()) Checkpoint(task);
  return written;
}

// A part cancelled a moment into its transfer has written bytes no record claims yet (records
// follow the bytes about once a second): without this, a retry that follows a failure elsewhere
// fetches them again from the part's start. A part all of whose bytes arrived claims them too
// when its file has other parts, so the file's record does not send them for its range again.
void FileAssembler::KeepWritten(DownloadTask* task) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (task->fd < 0) return;  // not in transfer: its range in the record is where it stands
  if (!EndAttempt(task)) return;
  if (task->Complete() && task->job->parts.size() > 1) Checkpoint(task);
}

void FileAssembler::ReleaseFile(DownloadTask* task) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (task->fd >= 0) {
    FlushBuffer(task);
    close(task->fd);
    task->fd = -1;
  }
  // A large part's buffer is kept for the next one: a fresh one costs a page fault per page.
  if (task->disk) disk_.ReturnBuffer(std::move(task->buffer));
  task->disk.reset();
  task->buffer = WriteBuffer();
}

// From the bytes hashed as they were written, from the helper's digest when it is ready, or else
// by reading the file.
FileAssembler::Verdict FileAssembler::Verify(DownloadFileJob& job) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  std::string actual;
  bool decided = false;
  if (job.inlineMd5 && job.inlineHashed == job.size) {
    // Exactly the bytes [0, size) of a file sized to `size` when it was prepared.
    if (job.keptWhole) {
      if (job.keptDigest.empty()) return Verdict::kPending;
      actual = job.keptDigest;
    } else {
      job.inlineMd5->Finalize();
      actual = job.inlineMd5->HexDigest();
    }
    decided = true;
  } else if (job.hash) {
    switch (hasher_.TryFinish(job.hash, actual)) {
      case PrefixHasher::Outcome::kPending:
        return Verdict::kPending;
      case PrefixHasher::Outcome::kComplete: {
        // The digest covers exactly the expected size, so the size on disk must match too.
        struct stat st {};
        decided = stat(job.localFile.c_str(), &st) == 0 && st.st_size == job.size;
        break;
      }
      case PrefixHasher::Outcome::kFailed:
        break;
    }
  }
  if (!decided) {
    int64_t size = 0;
    switch (CheckFileMd5UnlessStopped(job.localFile, job.md5, ExitRequestedFlag, actual, size)) {
      case FileCheck::kMatches:
        if (size == job.size) return Verdict::kMatches;
        break;
      case FileCheck::kDiffers:
        break;
      case FileCheck::kStopped:
        // No verdict on the way out: the file and its record stay for the next start to look at.
        return Verdict::kPending;
    }
  } else if (actual == job.md5) {
    return Verdict::kMatches;
  }
  host_.Trace(job.path + ":" + job.md5 + "!=" + actual);
  return Verdict::kDiffers;
}

// Files kept whole are hashed side by side, a group for little more than one alone.
void FileAssembler::DigestKeptFiles(const std::deque<std::unique_ptr<DownloadTask>>& verifying,
                                    bool transfersRunning) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  std::vector<DownloadFileJob*> jobs;
  uint32_t oldest = 0;
  for (const std::unique_ptr<DownloadTask>& task : verifying) {
    DownloadFileJob* job = task->job.get();
    if (!job->keptWhole || !job->keptDigest.empty() || job->ended) continue;
    if (jobs.empty() || static_cast<int32_t>(job->keptTick - oldest) < 0) oldest = job->keptTick;
    jobs.push_back(job);
  }
  if (jobs.empty()) return;
  if (jobs.size() < kMd5Lanes && transfersRunning &&
      static_cast<uint32_t>(host_.NowMs() - oldest) < kMaxKeptDigestWaitMs) {
    return;
  }
  std::vector<Md5Input> inputs;
  inputs.reserve(jobs.size());
  for (const DownloadFileJob* job : jobs) inputs.push_back({job->kept.data(), job->kept.size()});
  std::vector<std::string> digests(jobs.size());
  Md5HexMany(inputs.data(), inputs.size(), digests.data());
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i]->keptDigest = std::move(digests[i]);
    jobs[i]->kept = WriteBuffer();
  }
}

void FileAssembler::BeginSync(DownloadFileJob& job) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  job.finalSync = disk_.SyncFile(job.localFile);
}

FileAssembler::Flush FileAssembler::FlushState(const DownloadFileJob& job, int* error) const {
  if (!job.finalSync || !job.finalSync->Done()) return Flush::kPending;
  *error = job.finalSync->Error();
  return *error == 0 ? Flush::kDone : Flush::kFailed;
}

void FileAssembler::Discard(const DownloadFileJob& job) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  disk_.Drop(job.localFile);
  DeleteFileIfExists(job.localFile);
  DeleteFileIfExists(job.record);
}

void FileAssembler::DeleteRecord(const DownloadFileJob& job) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  disk_.Drop(job.localFile);
  DeleteFileIfExists(job.record);
}

// A file with nothing a later request could resume (no byte arrived in this run, and none was on
// disk from an earlier one) is only the placeholder sized for it: it and its record go, so a failed
// update leaves nothing behind. Anything that did arrive stays with its record for the next
// request, written before the caller hears. Only a regular file is removed: a download may target
// a device.
void FileAssembler::RemovePlaceholder(const DownloadFileJob& job) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (job.received || job.bytesFromEarlierRuns > 0) {
    // The caller may be told next that the update failed and end the process: the record of the
    // bytes kept must not still wait for the syncer then.
    disk_.Flush(job.localFile);
    return;
  }
  DeleteRecord(job);
  struct stat st {};
  if (lstat(job.localFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    DeleteFileIfExists(job.localFile);
  }
}

void FileAssembler::FlushRecords() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  disk_.FlushAll();
}

void FileAssembler::ReleaseSpareBuffers() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  disk_.ReleaseSpareBuffers();
}
