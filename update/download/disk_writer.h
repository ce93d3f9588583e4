#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "update/download/resume_record.h"
#include "update/download/write_buffer.h"

// Writes received blocks and resume records on threads of its own, so the worker thread, whose
// core decrypts the incoming data, spends it on nothing else: copying a block into the page cache
// costs about as much as decrypting it. A checkpoint waits for the disk, on a busy disk for longer
// than the next blocks take to copy, so the writer hands it to a second helper, the syncer, and
// goes on writing.
//
// Jobs run in the order they were queued. A checkpoint therefore follows the writes of the bytes
// it claims; it first waits for those bytes to reach the disk and then replaces the record
// (atomically, synced). A checkpoint whose bytes cannot be synced, or that follows a failed write,
// is not written, and no later one of that file either, until its records are dropped: the record
// on disk then claims less than was received, never more. The record of a file ends up as its
// latest checkpoint.
//
// A finished file is flushed whole (its data and its size) before it may count as complete; that
// waits for the disk too, so it is the syncer's. Flushes that wait side by side are made as one
// flush of their file system, which costs about what one file's does.
//
// Threads: every call is made from the worker thread; only the writing and syncing runs on the
// helpers, two plain threads (they run no tasks, only these queues) joined by the destructor
// after finishing what is queued. A forked child has no helpers and does every job at once.
class DiskWriter {
 public:
  // One part's file as the writer sees it: a descriptor of its own (so the part may close its
  // own while writes are queued) and how far its queued writes have got.
  class Part {
   public:
    // Takes over `fd`; `written`: the part's first byte to come.
    Part(int fd, int64_t written) : fd_(fd), written_(written) {}
    ~Part();
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    // Bytes before this offset of the part are written (its writes are queued in order).
    int64_t Written() const { return written_.load(std::memory_order_acquire); }
    // A write that failed: where it started, its length and errno. Later writes of the part are
    // dropped. False when none failed.
    bool Failure(int64_t* offset, int64_t* bytes, int* error) const;

   private:
    friend class DiskWriter;
    const int fd_;
    std::atomic<int64_t> written_;
    std::atomic<bool> failed_{false};
    // Set before failed_, read after it.
    int64_t failedOffset_ = 0;
    int64_t failedBytes_ = 0;
    int failedError_ = 0;
    int pending_ = 0;  // queued writes; guarded by the writer's lock
  };

  // The last flush of a finished file, made on the syncer; the worker looks at it until it is done.
  // The syncer opens the file only when it comes to it, so files waiting hold no descriptor.
  class FileSync {
   public:
    explicit FileSync(std::string path) : path_(std::move(path)) {}
    bool Done() const { return done_.load(std::memory_order_acquire); }
    // Once done: 0 when the file's bytes are on the disk, else the errno of the failed flush.
    int Error() const { return error_; }

   private:
    friend class DiskWriter;
    const std::string path_;
    int error_ = 0;  // set before done_
    std::atomic<bool> done_{false};
  };

  DiskWriter();
  ~DiskWriter();
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;

  // A block of received bytes; others (the hasher) may share it while it is queued.
  using Block = std::shared_ptr<const WriteBuffer>;
  // Wraps `bytes` as a block whose buffer, once nobody holds it, is kept for TakeBuffer.
  Block MakeBlock(WriteBuffer&& bytes);
  // Queues `data` to be written at `offset` of the part, which must be where its last write
  // ended. Waits while more than the writer's bound of bytes is queued.
  void Write(const std::shared_ptr<Part>& part, int64_t offset, Block data);
  // Returns once every write queued for the part is done.
  void WaitFor(const std::shared_ptr<Part>& part);
  // An empty block buffer, from the ones blocks leave behind when there are any: reusing them
  // spares the worker faulting in fresh pages for every block.
  WriteBuffer TakeBuffer();
  // Keeps a buffer the caller is done with for TakeBuffer (or frees it when enough are kept).
  void ReturnBuffer(WriteBuffer&& buffer);
  // Frees the kept buffers, for a while with nothing to write.
  void ReleaseSpareBuffers();

  // Queues a checkpoint of `localFile`: sync bytes [syncFrom, syncTo) of `part` (null when there
  // is nothing to sync), then write `parts` as its record.
  // The record goes to `record`, or beside the file when it is empty (ResumeRecordPath).
  void Checkpoint(const std::string& localFile, const std::string& md5, PartList parts,
                  std::shared_ptr<Part> part, int64_t syncFrom, int64_t syncTo,
                  const std::string& record = std::string());
  // Returns once every checkpoint queued for `localFile` is written: its record on disk is then
  // its latest one.
  void Flush(const std::string& localFile);
  // Discards the checkpoints queued for `localFile` and returns once none is being written, so
  // the caller may delete the record (or the file) without a checkpoint writing it again.
  void Drop(const std::string& localFile);
  // Returns once every queued job is done but the flushes of finished files, which the caller
  // follows through their FileSync.
  void FlushAll();

  // Queues the last flush of the finished file at `path`, whose writes must all be done (WaitFor).
  std::shared_ptr<const FileSync> SyncFile(const std::string& path);

  // How files are flushed, for writers made from now on: one file (default fdatasync), and the
  // whole file system holding a file (default syncfs); each returns 0 or -1 with errno set. Tests
  // use them to fail a flush or to see that one was made.
  using SyncFunction = int (*)(int fd);
  static void SetSyncForTesting(SyncFunction file, SyncFunction fileSystem);
  static void ResetSyncForTesting();
  // For writers made from now on: no checkpoint is synced and written until someone waits for
  // one (Flush, Drop, FlushAll) or the writer ends, as on a disk slower than anything else. Tests
  // use it to show that a record is on disk because it was waited for, not because the syncer
  // happened to be quick.
  static void HoldRecordsForTesting(bool hold);

 private:
  struct Job {
    std::shared_ptr<Part> part;
    // A write (when `localFile` is empty) ...
    int64_t offset = 0;
    Block data;
    size_t bytes = 0;
    // ... or a checkpoint.
    std::string localFile;
    std::string record;
    std::string md5;
    PartList parts;
    int64_t syncFrom = 0;
    int64_t syncTo = 0;
    // ... or the last flush of a finished file.
    std::shared_ptr<FileSync> fileSync;
    bool ForSyncer() const { return !localFile.empty() || fileSync; }
  };
  struct Shared;
  static void DoWrite(Job& job);
  static void DoCheckpoint(Shared& shared, Job& job);
  static void DoFileSyncs(const Shared& shared, std::vector<Job>& batch);
  static void Keep(Shared& shared, WriteBuffer&& buffer);
  // Starts the helpers when there are none yet; false in a forked child, which has none.
  bool OnOwnThread();
  bool HasHelper() const;
  // Waits under `guard` until `done` holds; held records are written meanwhile.
  template <typename Done>
  void WaitIdle(std::unique_lock<std::mutex>& guard, Done done);
  void Run();
  void RunSyncer();

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<std::thread> thread_;      // writes blocks, hands checkpoints on in order
  std::unique_ptr<std::thread> syncThread_;  // syncs and writes the records, in order
  int threadPid_ = 0;                        // the process the helpers run in
};
