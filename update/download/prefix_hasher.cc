#include "update/download/prefix_hasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Launcher/util/md5.h"

namespace {
// Read-back step: large enough for few system calls, small enough that a cancelled file stops soon.
constexpr int64_t kHashStep = 4 << 20;
}  // namespace

PrefixHasher::File::~File() {
  if (fd >= 0) close(fd);
}

struct PrefixHasher::Shared {
  std::mutex lock;
  std::condition_variable work;
  std::deque<std::shared_ptr<File>> queue;  // files with bytes ready to hash
  bool stopping = false;
};

PrefixHasher::PrefixHasher() : shared_(std::make_shared<Shared>()) {}

PrefixHasher::~PrefixHasher() {
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PrefixHasher::StartThread() {
  if (thread_.joinable()) return;
  threadPid_ = static_cast<int>(getpid());
  thread_ = std::thread([this] { Run(); });
}

std::shared_ptr<PrefixHasher::File> PrefixHasher::Begin(const std::string& path, int64_t size) {
  auto file = std::make_shared<File>();
  file->path = path;
  file->size = size;
  StartThread();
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
  }
  // The helper is done with the file: its fields are the worker's now.
  const bool complete = !file->failed && file->hashed >= file->size;
  file->cancelled = true;  // nothing more to do for it
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  if (!complete) return Outcome::kFailed;
  file->md5.Finalize();
  md5Hex = file->md5.HexDigest();
  return Outcome::kComplete;
}

void PrefixHasher::Run() {
  std::shared_ptr<Shared> shared = shared_;
  std::vector<char> buffer;
  std::unique_lock<std::mutex> guard(shared->lock);
  for (;;) {
    shared->work.wait(guard, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->stopping) return;
    std::shared_ptr<File> file = shared->queue.front();
    shared->queue.pop_front();
    file->queued = false;
    if (file->cancelled || file->failed || file->hashed >= file->ready) {
      if (file->cancelled && file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
      }
      continue;
    }
    const int64_t from = file->hashed;
    const int64_t to = std::min(file->ready, from + kHashStep);
    file->busy = true;
    guard.unlock();

    bool ok = true;
    if (file->fd < 0) file->fd = open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (ok) file->md5.Update(buffer.data(), buffer.size());

    guard.lock();
    file->busy = false;
    if (ok) {
      file->hashed = to;
    } else {
      file->failed = true;
    }
    if (file->cancelled || file->failed) {
      if (file->fd >= 0) close(file->fd);
      file->fd = -1;
    } else if (file->hashed < file->ready) {
      file->queued = true;
      shared->queue.push_back(file);
    }
  }
}
