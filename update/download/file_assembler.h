#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "base/thread_checker.h"
#include "update/download/disk_writer.h"
#include "update/download/prefix_hasher.h"
#include "update/download/resume_record.h"

struct DownloadTask;
struct DownloadFileJob;

// Puts a downloaded file together on the local disk while the downloader moves its parts: sizes
// and opens the local file, writes each part's received bytes (a small part at once, a large one
// through the disk writer), hands the file's written prefix to the hasher, checkpoints the parts'
// progress into the resume record, and checks the whole file's MD5 once its last part has ended.
// The downloader decides what is transferred when; the assembler what becomes of the bytes.
//
// Threads: every call is made on the downloader's worker thread (the first that calls a checked
// operation), including the write path inside libcurl's callbacks. The helpers that take the slow
// work off that thread are its own: the disk writer and the checkpoint syncer (DiskWriter) and
// the prefix hashers (PrefixHasher), joined by its destructor after finishing what is queued.
class FileAssembler {
 public:
  // What the assembler asks of the downloader that owns the transfers. Worker thread.
  class Host {
   public:
    // Part `partIndex` of `job` while it is on the running list (null when it is not).
    virtual const DownloadTask* RunningPart(const DownloadFileJob& job, int partIndex) const = 0;
    virtual void Trace(const std::string& line) = 0;
    virtual uint32_t NowMs() const = 0;

   protected:
    ~Host() = default;
  };

  // `host` must outlive the assembler.
  explicit FileAssembler(Host& host);
  FileAssembler(const FileAssembler&) = delete;
  FileAssembler& operator=(const FileAssembler&) = delete;

  // An empty file: created (or emptied) at once, with no record left (at `record`, or beside it
  // when that is empty). False with errno set when it cannot be.
  bool CreateEmpty(const std::string& localFile, const std::string& record);

  // How a newly requested file begins.
  enum class Start {
    kResume,    // an accepted record: `ranges` are still to fetch; the rest is on disk
    kComplete,  // the local file already has the expected size and MD5
    kFresh,     // everything is to fetch; the file is sized when its first part starts
    kStopped,   // the player's exit stopped the look at the local file, which is left untouched
  };
  Start BeginFile(DownloadFileJob& job, int64_t partSize, PartList& ranges);
  // Once the file's parts are queued: how its MD5 is taken while it downloads.
  void StartHashing(DownloadFileJob& job, bool resumed);

  // Sizes the job's local file now when that is still to be done (the next parts to start).
  void PrepareFile(DownloadFileJob& job);
  // Opens the part's file for an attempt and chooses how it is written. False with errno set when
  // the file cannot be opened.
  bool BeginAttempt(DownloadTask* task);
  // Takes `n` bytes at the part's next offset. `flushTime`: they are to be written now. False
  // when a write failed: the attempt ends there, and the part goes on from its first unwritten
  // byte.
  bool Receive(DownloadTask* task, const char* data, size_t n, bool flushTime);
  // Moves the part's range in the record up to what it has written.
  void Checkpoint(DownloadTask* task);
  // The attempt's transfer has ended: its bytes are written out, and those of an unfinished part
  // kept in the record for the next attempt. False when not every byte could be written.
  bool EndAttempt(DownloadTask* task);
  // The part is dropped in the middle of its transfer (the batch is cancelled): what it has
  // written is kept in the record for a later request, as at the end of an attempt.
  void KeepWritten(DownloadTask* task);
  // Writes what the part holds and closes its file (a part put back, cancelled or dropped).
  void ReleaseFile(DownloadTask* task);

  // The start of the file up to its first byte not yet written goes to the hasher. `writer`: a
  // part in transfer not on the running list (yet), or null.
  void AdvanceHash(DownloadFileJob& job, const DownloadTask* writer);

  enum class Verdict { kMatches, kPending, kDiffers };
  // The whole file's MD5 against the expected one, once every part has ended.
  Verdict Verify(DownloadFileJob& job);
  // Takes the digests of the small files kept whole among `verifying` side by side; while
  // transfers are still running, it waits (briefly) for a full group.
  void DigestKeptFiles(const std::deque<std::unique_ptr<DownloadTask>>& verifying,
                       bool transfersRunning);

  // A file that has all its bytes (and the right MD5) counts as complete only once they are on the
  // disk: its flush goes to the syncer.
  void BeginSync(DownloadFileJob& job);
  enum class Flush { kPending, kDone, kFailed };
  // Where the file's flush stands; `error` is its errno when it failed.
  Flush FlushState(const DownloadFileJob& job, int* error) const;

  // The file and its record go, before the whole file is fetched again.
  void Discard(const DownloadFileJob& job);
  // A complete file needs its record no more.
  void DeleteRecord(const DownloadFileJob& job);
  // The file has failed for good: when it is only its placeholder, it goes with its record;
  // otherwise its record is on the disk when this returns, so what arrived can be resumed.
  void RemovePlaceholder(const DownloadFileJob& job);
  // Returns once every record queued is written.
  void FlushRecords();
  // Nothing is being received: the writer's spare buffers go back to the system.
  void ReleaseSpareBuffers();

  // Bytes of files hashed while they downloaded, from memory or read back (tests).
  int64_t BytesHashedWhileDownloading() const {
    return hasher_.BytesFromMemory() + hasher_.BytesReadBack();
  }

 private:
  // How much of a file's start is written, and how much is written or queued to be.
  struct FilePrefix {
    int64_t written;
    int64_t handed;
  };
  FilePrefix PrefixOf(const DownloadFileJob& job, const DownloadTask* writer) const;
  static int64_t WrittenOffset(const DownloadTask* task);
  int OpenJobFile(DownloadFileJob& job);
  bool FlushBuffer(DownloadTask* task);
  bool TakeWriteFailure(DownloadTask* task);
  void HashWritten(DownloadTask* task, int64_t offset, WriteBuffer& bytes);

  Host& host_;
  QM_THREAD_CHECKER(workerThread_);

  DiskWriter disk_;
  // Last member: its helper threads are joined before anything they could see goes away.
  PrefixHasher hasher_;
};
