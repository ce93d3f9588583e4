#include "update/patch/sequential_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Launcher/util/md5.h"

namespace {

// Writeback is started for every this many written bytes.
constexpr int64_t kWritebackStep = 16 << 20;
// Written bytes are flushed to the disk's own storage every this many bytes, beside the writing.
// Writeback alone leaves them in the disk's cache, and the sync of the finished file then waits
// for the disk to flush all of it: 0.15-0.7 s for a 1 GiB file on a virtual disk, against
// 0.03 s with a flush every 32 MiB (0.07-0.11 s every 128 MiB).
constexpr int64_t kSyncStep = 32 << 20;

std::atomic<SequentialFileWriter::SyncFunction> g_sync{&fdatasync};
std::atomic<int64_t> g_sync_step{kSyncStep};

// The hashing stage is the slowest, and it reads a buffer soon after it was filled, while the
// bytes are still in the caches, as long as it is at most this many buffers behind the caller.
constexpr int kHashLead = 8;
// A `write` into the page cache stalls now and then for tens of milliseconds (fresh memory for
// the cache on a virtual machine); the ring grows up to this many buffers while the disk stage
// lags, so that the caller, and so the hashing stage, goes on meanwhile.
constexpr int kMaxBuffers = 64;

}  // namespace

// Runs one kind of work over the handed buffers, in the order they were handed, on a thread of
// its own: writing to the disk and MD5 are each about as costly as producing the bytes, so the
// applier's thread waits for neither, and a flush waits for the disk, so the writing does not.
// After a failed piece the rest are skipped.
class SequentialFileWriter::Stage {
 public:
  using Work = std::function<Status(const unsigned char* data, int64_t length)>;

  explicit Stage(Work work) : work_(std::move(work)), thread_([this] { Run(); }) {}
  // Finishes the handed pieces first.
  ~Stage() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    work_ready_.notify_one();
    thread_.join();
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Pieces are numbered from 0 in the order they are handed. `data` must stay unchanged until
  // the piece is done (WaitUntil or Drain has returned).
  void Add(const unsigned char* data, int64_t length) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back({data, length});
    }
    work_ready_.notify_one();
  }
  // Whether the first `count` pieces are done.
  bool Done(int64_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    return done_ >= count;
  }
  // Waits until the first `count` pieces are done; the stage's status.
  Status WaitUntil(int64_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    done_changed_.wait(guard, [&] { return done_ >= count; });
    return status_;
  }
  // The stage's status, without waiting.
  Status status() {
    std::lock_guard<std::mutex> guard(lock_);
    return status_;
  }
  // Waits until every handed piece is done with; the stage's status.
  Status Drain() {
    std::unique_lock<std::mutex> guard(lock_);
    done_changed_.wait(guard, [&] { return queue_.empty() && !busy_; });
    return status_;
  }

 private:
  struct Piece {
    const unsigned char* data;
    int64_t length;
  };
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      work_ready_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const Piece piece = queue_.front();
      queue_.pop_front();
      if (status_ == kOk) {
        busy_ = true;
        guard.unlock();
        const Status status = work_(piece.data, piece.length);
        guard.lock();
        busy_ = false;
        status_ = status;
      }
      ++done_;
      done_changed_.notify_all();
    }
  }

  const Work work_;
  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable done_changed_;
  std::deque<Piece> queue_;
  bool busy_ = false;
  int64_t done_ = 0;  // pieces done with, skipped ones too
  Status status_ = kOk;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is ready
};

SequentialFileWriter::SequentialFileWriter(int fd, int64_t capacity, Md5* md5)
    : fd_(fd),
      capacity_(capacity > 0 ? capacity : 1),
      start_(lseek(fd, 0, SEEK_CUR)),
      md5_(md5),
      sync_(g_sync.load()),
      sync_step_(g_sync_step.load()) {
  buffers_.emplace_back(new unsigned char[capacity_]);
  handed_as_.push_back(-1);
  buffer_ = buffers_[0].get();
}

void SequentialFileWriter::StartStages() {
  disk_ = std::make_unique<Stage>(
      [this](const unsigned char* data, int64_t length) { return WriteToFile(data, length); });
  if (md5_ != nullptr) {
    hasher_ = std::make_unique<Stage>([md5 = md5_](const unsigned char* data, int64_t length) {
      md5->Update(data, static_cast<size_t>(length));
      return kOk;
    });
  }
}

// The stages, declared last, are stopped first, while the buffers they may still read exist.
SequentialFileWriter::~SequentialFileWriter() = default;

void SequentialFileWriter::SetSyncForTesting(SyncFunction sync, int64_t step) {
  g_sync.store(sync);
  g_sync_step.store(step);
}

void SequentialFileWriter::ResetSyncForTesting() { SetSyncForTesting(&fdatasync, kSyncStep); }

SequentialFileWriter::Status SequentialFileWriter::Write(const unsigned char* data,
                                                         int64_t length) {
  while (status_ == kOk && length > 0) {
    // A full buffer is handed over only once more bytes follow, so a file of one buffer's size
    // is still Flush's alone.
    if (buffered_ == capacity_ && HandOver() != kOk) break;
    const int64_t take = std::min(length, capacity_ - buffered_);
    std::memcpy(buffer_ + buffered_, data, static_cast<size_t>(take));
    buffered_ += take;
    position_ += take;
    data += take;
    length -= take;
  }
  return status_;
}

SequentialFileWriter::Status SequentialFileWriter::Reserve(unsigned char** space, int64_t* room) {
  if (status_ == kOk && buffered_ == capacity_) HandOver();
  if (status_ != kOk) return status_;
  *space = buffer_ + buffered_;
  *room = capacity_ - buffered_;
  return kOk;
}

void SequentialFileWriter::Commit(int64_t length) {
  buffered_ += length;
  position_ += length;
}

SequentialFileWriter::Status SequentialFileWriter::HandOver() {
  if (buffered_ == 0) return status_;
  if (!disk_) StartStages();
  disk_->Add(buffer_, buffered_);
  if (hasher_) hasher_->Add(buffer_, buffered_);
  handed_as_[current_] = handed_++;
  buffered_ = 0;
  // The buffer filled next counts among the hashing stage's lead.
  if (hasher_) hasher_->WaitUntil(handed_ - (kHashLead - 1));
  const int count = static_cast<int>(buffers_.size());
  const int next = (current_ + 1) % count;
  // Both stages are done with a buffer once they are past its last piece.
  const int64_t reused_after = handed_as_[next] + 1;
  if (count < kHashLead || (count < kMaxBuffers && !disk_->Done(reused_after))) {
    // The new buffer goes right after the current one, the newest in the ring's order: the one
    // after it stays the oldest handed.
    buffers_.emplace(buffers_.begin() + current_ + 1, new unsigned char[capacity_]);
    handed_as_.insert(handed_as_.begin() + current_ + 1, -1);
    buffer_ = buffers_[++current_].get();
    return status_ = disk_->status();
  }
  current_ = next;
  buffer_ = buffers_[current_].get();
  if (hasher_) hasher_->WaitUntil(reused_after);
  status_ = disk_->WaitUntil(reused_after);
  return status_;
}

SequentialFileWriter::Status SequentialFileWriter::Flush() {
  if (!disk_) {
    // Everything fits the first buffer: no thread is worth starting for it.
    if (status_ == kOk && buffered_ > 0) {
      if (md5_ != nullptr) md5_->Update(buffer_, static_cast<size_t>(buffered_));
      status_ = WriteToFile(buffer_, buffered_);
      buffered_ = 0;
    }
  } else {
    // Drained even after a failure: the caller may read the digest or close the file next.
    if (status_ == kOk) HandOver();
    if (hasher_) hasher_->Drain();
    status_ = disk_->Drain();
  }
  // Nothing writes now, so nothing hands the syncing stage another flush.
  if (syncer_ && syncer_->Drain() != kOk) status_ = kFailed;
  return status_;
}

SequentialFileWriter::Status SequentialFileWriter::WriteToFile(const unsigned char* data,
                                                               int64_t length) {
  int64_t done = 0;
  while (done < length) {
    ssize_t wrote = write(fd_, data + done, static_cast<size_t>(length - done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return kFailed;
    }
    if (wrote == 0) return kShort;
    done += wrote;
  }
  written_ += length;
  StartWriteback();
  StartSync();
  // A failed flush is reported by the next piece, so the caller sees it before its own sync.
  return syncer_ && syncer_->status() != kOk ? kFailed : kOk;
}

void SequentialFileWriter::StartWriteback() {
  if (written_ - written_back_ < kWritebackStep) return;
  // Only a hint: a descriptor that refuses it is written all the same.
  if (start_ >= 0) {
    sync_file_range(fd_, start_ + written_back_, written_ - written_back_, SYNC_FILE_RANGE_WRITE);
  }
  written_back_ = written_;
}

void SequentialFileWriter::StartSync() {
  // Not for a pipe: it has no bytes to flush.
  if (start_ < 0 || written_ - sync_asked_at_ < sync_step_) return;
  if (syncer_ && !syncer_->Done(syncs_asked_)) return;  // the next one once this one is done
  if (!syncer_) {
    syncer_ = std::make_unique<Stage>([fd = fd_, sync = sync_](const unsigned char*, int64_t) {
      if (sync(fd) == 0) return kOk;
      // A descriptor that cannot be synced at all fails the caller's own sync, if any.
      return errno == EINVAL || errno == EROFS ? kOk : kFailed;
    });
  }
  syncer_->Add(nullptr, 0);
  ++syncs_asked_;
  sync_asked_at_ = written_;
}
