#include "update/download/prefix_hasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Launcher/util/md5.h"
#include "base/files/file_io.h"

namespace {
// Read-back step: large enough for few system calls, small enough that a cancelled file stops soon
// and the helpers' buffers stay small.
constexpr int64_t kHashStep = 256 << 10;
// Helpers: enough to hash the files of all five transfers side by side on a machine that has the
// cores; a single file never uses more than one.
constexpr unsigned kMaxHelpers = 4;
}  // namespace

struct PrefixHasher::Shared {
  std::mutex lock;
  std::condition_variable work;
  std::deque<std::shared_ptr<File>> queue;  // files with bytes ready to hash
  bool stopping = false;
  std::atomic<int64_t> fromMemory{0};
  std::atomic<int64_t> readBack{0};
};

namespace {

int64_t BlockEnd(const std::pair<int64_t, PrefixHasher::Block>& held) {
  return held.first + static_cast<int64_t>(held.second->size());
}

// What holding a block costs: its whole buffer, however little of it a block at the end of a
// part fills.
int64_t HeldCost(const PrefixHasher::Block& block) {
  return static_cast<int64_t>(block->capacity());
}

}  // namespace

PrefixHasher::File::~File() {
  if (fd >= 0) close(fd);
  if (heldTotal) *heldTotal -= heldBytes;
}

// Lets go of held blocks that end at or before `upTo` (all of them for INT64_MAX). Under the lock.
void PrefixHasher::File::ReleaseHeld(int64_t upTo) {
  while (!held.empty() && BlockEnd(held.front()) <= upTo) {
    const int64_t bytes = HeldCost(held.front().second);
    heldBytes -= bytes;
    *heldTotal -= bytes;
    held.pop_front();
  }
}

PrefixHasher::PrefixHasher()
    : shared_(std::make_shared<Shared>()), heldTotal_(std::make_shared<std::atomic<int64_t>>(0)) {}

PrefixHasher::~PrefixHasher() {
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void PrefixHasher::StartThreads() {
  if (!threads_.empty()) return;
  threadPid_ = static_cast<int>(getpid());
  const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxHelpers);
  for (unsigned i = 0; i < helpers; ++i) {
    threads_.emplace_back([shared = shared_] { Run(shared); });
  }
}

std::shared_ptr<PrefixHasher::File> PrefixHasher::Begin(const std::string& path, int64_t size) {
  auto file = std::make_shared<File>();
  file->path = path;
  file->size = size;
  file->heldTotal = heldTotal_;
  StartThreads();
  return file;
}

void PrefixHasher::Advance(const std::shared_ptr<File>& file, int64_t ready) {
  if (!file) return;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    ready = std::min(ready, file->size);
    if (ready <= file->ready || file->cancelled) return;
    file->ready = ready;
    if (file->queued || file->busy || file->failed) return;
    file->queued = true;
    shared_->queue.push_back(file);
  }
  shared_->work.notify_one();
}

void PrefixHasher::Offer(const std::shared_ptr<File>& file, int64_t offset, Block block) {
  if (!file || !block || block->empty()) return;
  const auto size = static_cast<int64_t>(block->size());
  const int64_t cost = HeldCost(block);
  std::lock_guard<std::mutex> guard(shared_->lock);
  if (file->cancelled || file->failed || offset + size <= file->hashed) return;
  if (!file->held.empty() && offset < BlockEnd(file->held.back())) return;
  if (*heldTotal_ + cost > kMaxHeldBytes) return;
  file->held.emplace_back(offset, std::move(block));
  file->heldBytes += cost;
  *heldTotal_ += cost;
}

void PrefixHasher::DropHeld(const std::shared_ptr<File>& file) {
  if (!file) return;
  std::lock_guard<std::mutex> guard(shared_->lock);
  file->ReleaseHeld(INT64_MAX);
}

PrefixHasher::Outcome PrefixHasher::TryFinish(const std::shared_ptr<File>& file,
                                              std::string& md5Hex) {
  md5Hex.clear();
  if (!file || threadPid_ != static_cast<int>(getpid())) return Outcome::kFailed;
  Advance(file, file->size);
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (file->busy || file->queued ||
        !(file->failed || file->cancelled || file->hashed >= file->size)) {
      return Outcome::kPending;
    }
    file->ReleaseHeld(INT64_MAX);
  }
  // The helpers are done with the file: its fields are the worker's now.
  const bool complete = !file->failed && file->hashed >= file->size;
  file->cancelled = true;  // nothing more to do for it
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  if (!complete) return Outcome::kFailed;
  file->md5.Finalize();
  md5Hex = file->md5.HexDigest();
  return Outcome::kComplete;
}

int64_t PrefixHasher::BytesFromMemory() const { return shared_->fromMemory.load(); }

int64_t PrefixHasher::BytesReadBack() const { return shared_->readBack.load(); }

void PrefixHasher::Run(const std::shared_ptr<Shared>& shared) {
  std::vector<char> buffer;
  std::unique_lock<std::mutex> guard(shared->lock);
  std::shared_ptr<File> file;  // kept from the last step while nothing else waits
  for (;;) {
    if (!file) {
      shared->work.wait(guard, [&] { return shared->stopping || !shared->queue.empty(); });
      if (shared->stopping) return;
      file = shared->queue.front();
      shared->queue.pop_front();
      file->queued = false;
    } else if (shared->stopping) {
      return;
    }
    if (file->cancelled || file->failed || file->hashed >= file->ready) {
      if (file->cancelled) {
        file->ReleaseHeld(INT64_MAX);
        if (file->fd >= 0) close(file->fd);
        file->fd = -1;
      }
      file.reset();
      continue;
    }
    const int64_t from = file->hashed;
    int64_t to = std::min(file->ready, from + kHashStep);
    // From memory when a held block covers the next byte; read back only up to the next block.
    file->ReleaseHeld(from);
    Block block;
    int64_t blockOffset = 0;
    if (!file->held.empty()) {
      if (file->held.front().first <= from) {
        blockOffset = file->held.front().first;
        block = file->held.front().second;
        to = std::min(to, BlockEnd(file->held.front()));
      } else {
        to = std::min(to, file->held.front().first);
      }
    }
    file->busy = true;
    guard.unlock();

    bool ok = true;
    if (block) {
      file->md5.Update(block->data() + (from - blockOffset), static_cast<size_t>(to - from));
      shared->fromMemory += to - from;
    } else {
      if (file->fd < 0) file->fd = base::OpenForReading(file->path);
      if (file->fd < 0) ok = false;
      if (ok) buffer.resize(static_cast<size_t>(to - from));
      size_t got = 0;
      while (ok && got < buffer.size()) {
        ssize_t n = pread(file->fd, buffer.data() + got, buffer.size() - got,
                          from + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;  // a read error, or the file is shorter than it should be
        if (n > 0) got += static_cast<size_t>(n);
      }
      if (ok) {
        file->md5.Update(buffer.data(), buffer.size());
        shared->readBack += to - from;
      }
    }
    block.reset();

    guard.lock();
    file->busy = false;
    if (ok) {
      file->hashed = to;
      file->ReleaseHeld(to);
    } else {
      file->failed = true;
    }
    if (file->cancelled || file->failed) {
      file->ReleaseHeld(INT64_MAX);
      if (file->fd >= 0) close(file->fd);
      file->fd = -1;
      file.reset();
    } else if (file->hashed < file->ready && !shared->queue.empty()) {
      // Others wait: take turns. Alone, the same helper goes on, its MD5 state still in its cache.
      file->queued = true;
      shared->queue.push_back(file);
      shared->work.notify_one();
      file.reset();
    } else if (file->hashed >= file->ready) {
      file.reset();
    }
  }
}
