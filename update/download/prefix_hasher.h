#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/md5.h"
#include "update/download/write_buffer.h"

// Hashes files while they download, on threads of its own, so that when a file's last part ends
// only the tail is left to hash and the worker keeps moving transfers meanwhile: it asks for the
// digest with TryFinish on each pass and never waits for it. A file's MD5 is taken over its
// written prefix. Bytes that arrived in order are hashed from the received blocks the downloader
// offers (held until they are written); only bytes that arrived ahead of a gap are read back
// (from the page cache, as they were just written). The digest is that of the bytes in the file,
// exactly as reading the finished file from the start would give.
//
// MD5 is serial within a file, so one file is hashed by one helper at a time; several files (small
// parts side by side) are hashed on several helpers at once.
//
// Threads: every call is made from the worker thread; only the hashing runs on the helpers. They
// are plain threads rather than framework threads: they run no tasks, only this loop over the
// queue, and are joined by the destructor.
class PrefixHasher {
 public:
  // Received bytes, shared with the disk writer that writes them.
  using Block = std::shared_ptr<const WriteBuffer>;
  // Memory of offered blocks held at most, over all files (a block costs its whole buffer): two
  // blocks, so a hasher that falls behind the network costs reads rather than memory.
  static constexpr int64_t kMaxHeldBytes = 2 << 20;

  // One file being hashed. Shared by the worker and the helpers.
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
    bool busy = false;  // a helper is hashing a step of it, outside the lock
    bool queued = false;
    // Offered blocks not hashed yet, in file order and contiguous: (offset, bytes).
    std::deque<std::pair<int64_t, Block>> held;
    int64_t heldBytes = 0;  // the held blocks' cost
    // The hasher's count of held cost over all files, which this file's share leaves with it.
    std::shared_ptr<std::atomic<int64_t>> heldTotal;
    void ReleaseHeld(int64_t upTo);
    // Used by one helper only while `busy`, by the worker only once hashing has ended.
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
  // `block` holds the bytes that are being written at `offset`, and every byte before them is
  // written or being written (the caller offers only such blocks, in file order). Kept, and hashed
  // from memory once written, while the hasher holds little enough; otherwise dropped (the bytes
  // are read back). Never waits.
  void Offer(const std::shared_ptr<File>& file, int64_t offset, Block block);
  // A write of the file failed: what is held may not be what the file will hold, so it goes.
  void DropHeld(const std::shared_ptr<File>& file);
  enum class Outcome {
    kPending,   // bytes are still being hashed: ask again later
    kComplete,  // `md5Hex` holds the digest of the whole file
    kFailed,    // the file could not be read, or this is a forked child, which has no helper
  };
  // Marks the whole file written and returns at once: the digest when every byte is hashed.
  Outcome TryFinish(const std::shared_ptr<File>& file, std::string& md5Hex);

  // Bytes hashed from offered blocks and bytes read back, over the hasher's life (tests).
  int64_t BytesFromMemory() const;
  int64_t BytesReadBack() const;

 private:
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);
  void StartThreads();

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<std::atomic<int64_t>> heldTotal_;
  std::vector<std::thread> threads_;
  int threadPid_ = 0;  // the process the helpers run in (a forked child has none)
};
