#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "update/download/resume_record.h"

// Writes resume records on a thread of its own. A record may only claim bytes that are on disk,
// so each checkpoint first waits for the part's newly written bytes to reach the disk and then
// replaces the record (atomically, synced): both take milliseconds of disk time that the worker
// thread, which decrypts and writes the incoming data, must not wait for.
//
// Checkpoints run in the order they were queued, so the record of a file always ends up as its
// latest one. A checkpoint whose bytes cannot be synced is not written, and no later one of that
// file either, until its records are dropped: the record on disk then claims less than was
// written, never more.
//
// Threads: every call is made from the worker thread; only the syncing and writing runs on the
// helper, a plain thread (it runs no tasks, only this queue) joined by the destructor after
// finishing what is queued. A forked child has no helper and writes its checkpoints at once.
class RecordWriter {
 public:
  RecordWriter();
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Queues a checkpoint of `localFile`: sync bytes [syncFrom, syncTo) through `fd` (taken over
  // and closed here; -1 when there is nothing to sync), then write `parts` as its record.
  void Checkpoint(const std::string& localFile, const std::string& md5, PartList parts, int fd,
                  int64_t syncFrom, int64_t syncTo);
  // Returns once every checkpoint queued for `localFile` is written: its record on disk is then
  // its latest one.
  void Flush(const std::string& localFile);
  // Discards the checkpoints queued for `localFile` and returns once none is being written, so
  // the caller may delete the record (or the file) without a checkpoint writing it again.
  void Drop(const std::string& localFile);
  // Returns once every queued checkpoint is written.
  void FlushAll();

 private:
  struct Job {
    std::string localFile;
    std::string md5;
    PartList parts;
    int fd = -1;
    int64_t syncFrom = 0;
    int64_t syncTo = 0;
  };
  struct Shared;
  static void Write(Shared& shared, Job& job);
  // Starts the helper when there is none yet; false in a forked child, which has none.
  bool OnOwnThread();
  bool HasHelper() const;
  void Run();

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<std::thread> thread_;
  int threadPid_ = 0;  // the process the helper runs in
};
