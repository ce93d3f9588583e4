#include "update/download/disk_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <utility>

namespace {

// Queued write bytes beyond which Write waits: enough to ride out a slow moment of the disk,
// little next to the downloader's memory bound.
constexpr size_t kMaxQueuedBytes = 2 << 20;
// Spare block buffers kept for reuse: as many as can be in flight at once (five parts filling
// theirs, the writer's queue, the hasher's held blocks), so a steady download maps no fresh pages.
constexpr size_t kPooledBuffers = 12;
// From this many finished files waiting for their flush on one file system, one flush of the file
// system serves them all: each file's own flush commits the file system's journal once more.
constexpr size_t kFileSystemSyncFrom = 2;
// How long the syncer waits for more finished files before a flush, and how many it waits for.
constexpr int kGatherMs = 20;
constexpr size_t kGatherFiles = 128;

int SyncFileSystem(int fd) { return syncfs(fd); }

std::atomic<DiskWriter::SyncFunction> g_fileSync{&fdatasync};
std::atomic<DiskWriter::SyncFunction> g_fileSystemSync{&SyncFileSystem};
std::atomic<bool> g_holdRecords{false};

}  // namespace

void DiskWriter::SetSyncForTesting(SyncFunction file, SyncFunction fileSystem) {
  g_fileSync.store(file);
  g_fileSystemSync.store(fileSystem);
}

void DiskWriter::ResetSyncForTesting() { SetSyncForTesting(&fdatasync, &SyncFileSystem); }

void DiskWriter::HoldRecordsForTesting(bool hold) { g_holdRecords.store(hold); }

DiskWriter::Part::~Part() {
  if (fd_ >= 0) close(fd_);
}

bool DiskWriter::Part::Failure(int64_t* offset, int64_t* bytes, int* error) const {
  if (!failed_.load(std::memory_order_acquire)) return false;
  *offset = failedOffset_;
  *bytes = failedBytes_;
  *error = failedError_;
  return true;
}

struct DiskWriter::Shared {
  const SyncFunction fileSync = g_fileSync.load();
  const SyncFunction fileSystemSync = g_fileSystemSync.load();
  const bool holdRecords = g_holdRecords.load();
  std::mutex lock;
  std::condition_variable work;  // a job was queued, or the writer stops
  std::condition_variable idle;  // a job was done
  std::deque<Job> queue;
  size_t queuedBytes = 0;
  // Checkpoints whose writes are done, for the syncer, in order.
  std::condition_variable syncWork;  // a checkpoint was handed over, or the writer ended
  std::deque<Job> syncQueue;
  bool writerEnded = false;
  int waiters = 0;          // callers waiting for queued jobs (only held records look)
  std::string syncingFile;  // the file of the checkpoint being synced and written, outside the lock
  bool syncing = false;
  std::mutex poolLock;  // guards pool: blocks are let go of under other locks (the hasher's)
  std::vector<WriteBuffer> pool;
  bool busy = false;  // the writer is writing a block, outside the lock
  bool stopping = false;
  // Files with a checkpoint whose bytes could not be synced or written: no record of theirs is
  // written until they are dropped.
  std::set<std::string> unsynced;

  bool Pending(const std::string& localFile) const {
    if (syncing && syncingFile == localFile) return true;
    auto ofFile = [&](const Job& job) { return job.localFile == localFile; };
    return std::any_of(queue.begin(), queue.end(), ofFile) ||
           std::any_of(syncQueue.begin(), syncQueue.end(), ofFile);
  }
  // Whether the syncer may take its next job.
  bool SyncerMayRun() const {
    if (writerEnded) return true;
    if (syncQueue.empty()) return false;
    return !holdRecords || waiters > 0 || syncQueue.front().fileSync;
  }
  // Nothing queued or under way but flushes of finished files, which their callers follow.
  bool Idle() const {
    auto ofRecordOrBlock = [](const Job& job) { return !job.fileSync; };
    return !busy && !syncing && std::none_of(queue.begin(), queue.end(), ofRecordOrBlock) &&
           std::none_of(syncQueue.begin(), syncQueue.end(), ofRecordOrBlock);
  }
};

DiskWriter::DiskWriter() : shared_(std::make_shared<Shared>()) {}

DiskWriter::~DiskWriter() {
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
  if (HasHelper()) {
    thread_->join();  // the writer hands the syncer its last checkpoints and tells it it ended
    syncThread_->join();
  } else {
    // A forked child's copies of the parent's helpers: nothing to join.
    (void)thread_.release();
    (void)syncThread_.release();
  }
}

bool DiskWriter::OnOwnThread() {
  if (!thread_) {
    threadPid_ = static_cast<int>(getpid());
    thread_ = std::make_unique<std::thread>([this] { Run(); });
    syncThread_ = std::make_unique<std::thread>([this] { RunSyncer(); });
  }
  return threadPid_ == static_cast<int>(getpid());
}

bool DiskWriter::HasHelper() const { return thread_ && threadPid_ == static_cast<int>(getpid()); }

void DiskWriter::Write(const std::shared_ptr<Part>& part, int64_t offset, Block data) {
  Job job;
  job.part = part;
  job.offset = offset;
  job.data = std::move(data);
  job.bytes = job.data ? job.data->size() : 0;
  if (!OnOwnThread()) {
    DoWrite(job);
    return;
  }
  {
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->idle.wait(guard, [&] {
      return shared_->queuedBytes + job.bytes <= kMaxQueuedBytes || shared_->queue.empty();
    });
    shared_->queuedBytes += job.bytes;
    ++part->pending_;
    shared_->queue.push_back(std::move(job));
  }
  shared_->work.notify_one();
}

void DiskWriter::WaitFor(const std::shared_ptr<Part>& part) {
  if (!HasHelper()) return;
  std::unique_lock<std::mutex> guard(shared_->lock);
  shared_->idle.wait(guard, [&] { return part->pending_ == 0; });
}

DiskWriter::Block DiskWriter::MakeBlock(WriteBuffer&& bytes) {
  std::weak_ptr<Shared> owner = shared_;
  auto* block = new WriteBuffer(std::move(bytes));
  return Block(block, [owner, block](const WriteBuffer*) {
    std::unique_ptr<WriteBuffer> buffer(block);
    if (std::shared_ptr<Shared> shared = owner.lock()) Keep(*shared, std::move(*buffer));
  });
}

void DiskWriter::Keep(Shared& shared, WriteBuffer&& buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard<std::mutex> guard(shared.poolLock);
  if (shared.pool.size() < kPooledBuffers) {
    buffer.clear();
    shared.pool.push_back(std::move(buffer));
  }
}

void DiskWriter::ReturnBuffer(WriteBuffer&& buffer) { Keep(*shared_, std::move(buffer)); }

void DiskWriter::ReleaseSpareBuffers() {
  std::vector<WriteBuffer> spare;
  std::lock_guard<std::mutex> guard(shared_->poolLock);
  spare.swap(shared_->pool);
}

WriteBuffer DiskWriter::TakeBuffer() {
  std::lock_guard<std::mutex> guard(shared_->poolLock);
  if (shared_->pool.empty()) return {};
  WriteBuffer buffer = std::move(shared_->pool.back());
  shared_->pool.pop_back();
  return buffer;
}

void DiskWriter::Checkpoint(const std::string& localFile, const std::string& md5, PartList parts,
                            std::shared_ptr<Part> part, int64_t syncFrom, int64_t syncTo,
                            const std::string& record) {
  Job job;
  job.localFile = localFile;
  job.record = ResumeRecordPath(localFile, record);
  job.md5 = md5;
  job.parts = std::move(parts);
  job.part = std::move(part);
  job.syncFrom = syncFrom;
  job.syncTo = syncTo;
  if (!OnOwnThread()) {
    DoCheckpoint(*shared_, job);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->queue.push_back(std::move(job));
  }
  shared_->work.notify_one();
}

template <typename Done>
void DiskWriter::WaitIdle(std::unique_lock<std::mutex>& guard, Done done) {
  ++shared_->waiters;
  shared_->syncWork.notify_one();
  shared_->idle.wait(guard, done);
  --shared_->waiters;
}

void DiskWriter::Flush(const std::string& localFile) {
  if (!HasHelper()) return;
  std::unique_lock<std::mutex> guard(shared_->lock);
  WaitIdle(guard, [&] { return !shared_->Pending(localFile); });
}

void DiskWriter::Drop(const std::string& localFile) {
  std::unique_lock<std::mutex> guard(shared_->lock);
  auto ofFile = [&](const Job& job) { return job.localFile == localFile; };
  shared_->queue.erase(std::remove_if(shared_->queue.begin(), shared_->queue.end(), ofFile),
                       shared_->queue.end());
  shared_->syncQueue.erase(
      std::remove_if(shared_->syncQueue.begin(), shared_->syncQueue.end(), ofFile),
      shared_->syncQueue.end());
  if (HasHelper()) WaitIdle(guard, [&] { return !shared_->Pending(localFile); });
  shared_->unsynced.erase(localFile);
}

void DiskWriter::FlushAll() {
  if (!HasHelper()) return;
  std::unique_lock<std::mutex> guard(shared_->lock);
  WaitIdle(guard, [&] { return shared_->Idle(); });
}

std::shared_ptr<const DiskWriter::FileSync> DiskWriter::SyncFile(const std::string& path) {
  Job job;
  job.fileSync = std::make_shared<FileSync>(path);
  std::shared_ptr<const FileSync> sync = job.fileSync;
  if (!OnOwnThread()) {
    std::vector<Job> batch;
    batch.push_back(std::move(job));
    DoFileSyncs(*shared_, batch);
    return sync;
  }
  // Straight to the syncer: a finished file's writes are all done (the worker waited for them),
  // and a hop through the writer would cost every small file two thread switches.
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->syncQueue.push_back(std::move(job));
  }
  shared_->syncWork.notify_one();
  return sync;
}

// One descriptor at a time: a batch can hold many files, and the transfers need descriptors too.
void DiskWriter::DoFileSyncs(const Shared& shared, std::vector<Job>& batch) {
  std::vector<bool> synced(batch.size(), false);
  if (batch.size() >= kFileSystemSyncFrom) {
    std::map<dev_t, std::vector<size_t>> byFileSystem;
    for (size_t i = 0; i < batch.size(); ++i) {
      struct stat st {};
      if (stat(batch[i].fileSync->path_.c_str(), &st) == 0) byFileSystem[st.st_dev].push_back(i);
    }
    for (const auto& [device, files] : byFileSystem) {
      if (files.size() < kFileSystemSyncFrom) continue;
      const int fd = open(batch[files.front()].fileSync->path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      // A file system that fails its flush says nothing of which file: each is flushed alone then.
      if (shared.fileSystemSync(fd) == 0) {
        for (size_t i : files) synced[i] = true;
      }
      close(fd);
    }
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    FileSync& sync = *batch[i].fileSync;
    if (!synced[i]) {
      const int fd = open(sync.path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        sync.error_ = errno;
      } else {
        // A file that cannot be flushed at all (a device) has nothing to lose.
        if (shared.fileSync(fd) != 0 && errno != EINVAL && errno != EROFS) sync.error_ = errno;
        close(fd);
      }
    }
    sync.done_.store(true, std::memory_order_release);
  }
}

void DiskWriter::DoWrite(Job& job) {
  Part& part = *job.part;
  if (!part.failed_.load(std::memory_order_relaxed)) {
    const char* p = job.data->data();
    size_t left = job.bytes;
    int64_t offset = job.offset;
    while (left > 0) {
      const ssize_t n = pwrite(part.fd_, p, left, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        part.failedOffset_ = offset;
        part.failedBytes_ = static_cast<int64_t>(left);
        part.failedError_ = n < 0 ? errno : ENOSPC;
        part.failed_.store(true, std::memory_order_release);
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
      offset += n;
    }
    if (left == 0) part.written_.store(offset, std::memory_order_release);
  }
  // The last holder of a block returns its buffer to the pool.
  job.data.reset();
}

void DiskWriter::DoCheckpoint(Shared& shared, Job& job) {
  bool synced = true;
  if (job.part) {
    if (job.part->failed_.load(std::memory_order_acquire)) {
      synced = false;
    } else if (job.syncTo > job.syncFrom) {
      const unsigned wait =
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
      // A file system without ranged sync: the whole file then.
      synced = sync_file_range(job.part->fd_, job.syncFrom, job.syncTo - job.syncFrom, wait) == 0 ||
               fdatasync(job.part->fd_) == 0;
    }
  }
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    if (!synced) shared.unsynced.insert(job.localFile);
    if (shared.unsynced.count(job.localFile)) return;
  }
  SaveResumeRecordAt(job.record, job.md5, job.parts);
}

void DiskWriter::Run() {
  std::shared_ptr<Shared> shared = shared_;
  std::unique_lock<std::mutex> guard(shared->lock);
  for (;;) {
    shared->work.wait(guard, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->queue.empty()) break;  // stopping, and everything queued is done
    Job job = std::move(shared->queue.front());
    shared->queue.pop_front();
    if (job.ForSyncer()) {
      // The bytes the job flushes are written (the queue is in order): the syncer waits for the
      // disk while the writer goes on with the next blocks.
      shared->syncQueue.push_back(std::move(job));
      shared->syncWork.notify_one();
      continue;
    }
    shared->busy = true;
    guard.unlock();
    DoWrite(job);
    guard.lock();
    shared->queuedBytes -= job.bytes;
    --job.part->pending_;
    shared->busy = false;
    shared->idle.notify_all();
  }
  shared->writerEnded = true;
  shared->syncWork.notify_one();
}

void DiskWriter::RunSyncer() {
  std::shared_ptr<Shared> shared = shared_;
  std::unique_lock<std::mutex> guard(shared->lock);
  for (;;) {
    shared->syncWork.wait(guard, [&] { return shared->SyncerMayRun(); });
    if (shared->syncQueue.empty()) return;  // the writer ended, and everything handed over is done
    Job job = std::move(shared->syncQueue.front());
    shared->syncQueue.pop_front();
    if (job.fileSync) {
      // Finished files waiting side by side are flushed together; small files finish hundreds a
      // second, so a moment's wait gathers many for one flush.
      shared->syncWork.wait_for(guard, std::chrono::milliseconds(kGatherMs), [&] {
        return shared->writerEnded || shared->syncQueue.size() + 1 >= kGatherFiles;
      });
      std::vector<Job> batch;
      batch.push_back(std::move(job));
      while (!shared->syncQueue.empty() && shared->syncQueue.front().fileSync) {
        batch.push_back(std::move(shared->syncQueue.front()));
        shared->syncQueue.pop_front();
      }
      guard.unlock();
      DoFileSyncs(*shared, batch);
      guard.lock();
      continue;
    }
    shared->syncing = true;
    shared->syncingFile = job.localFile;
    guard.unlock();
    DoCheckpoint(*shared, job);
    guard.lock();
    shared->syncing = false;
    shared->syncingFile.clear();
    shared->idle.notify_all();
  }
}
