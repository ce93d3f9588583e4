#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Launcher/util/md5.h"

// Hashes files while they download: each file's MD5 is taken over its written prefix on a thread
// of its own, reading the bytes back (from the page cache, as they were just written), so that
// when the last part ends only the tail is left to hash instead of the whole file, and the worker
// keeps moving transfers meanwhile: it asks for the digest with TryFinish on each pass and never
// waits for it. The digest is that of the bytes in the file, exactly as reading the finished file
// from the start would give.
//
// Threads: every call is made from the worker thread; only the hashing runs on the helper. The
// helper is a plain thread rather than a framework thread: it runs no tasks, only this loop over
// its queue, and is joined by the destructor.
class PrefixHasher {
 public:
  // One file being hashed. Shared by the worker and the helper.
  struct File {
    ~File();
    std::string path;
    int64_t size = 0;
    // Set by the worker when the download no longer wants the digest: its hashing stops.
    std::atomic<bool> cancelled{false};
    // Guarded by the hasher's lock.
    int64_t ready = 0;
    int64_t hashed = 0;
    bool failed = false;
    bool busy = false;  // the helper is hashing a step of it, outside the lock
    bool queued = false;
    // Used by the helper only while `busy`, by the worker only once hashing has ended.
    int fd = -1;
    Md5 md5;
  };

  PrefixHasher();
  ~PrefixHasher();
  PrefixHasher(const PrefixHasher&) = delete;
  PrefixHasher& operator=(const PrefixHasher&) = delete;

  // Starts hashing `path`, `size` bytes long, as its prefix gets written.
  std::shared_ptr<File> Begin(const std::string& path, int64_t size);
  // Bytes [0, ready) of the file are written and will not change any more.
  void Advance(const std::shared_ptr<File>& file, int64_t ready);
  enum class Outcome {
    kPending,   // bytes are still being hashed: ask again later
    kComplete,  // `md5Hex` holds the digest of the whole file
    kFailed,    // the file could not be read, or this is a forked child, which has no helper
  };
  // Marks the whole file written and returns at once: the digest when every byte is hashed.
  Outcome TryFinish(const std::shared_ptr<File>& file, std::string& md5Hex);

 private:
  struct Shared;
  void Run();
  void StartThread();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  int threadPid_ = 0;  // the process the helper runs in (a forked child has no helper)
};
