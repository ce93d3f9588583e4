#include "update/download/record_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

struct RecordWriter::Shared {
  std::mutex lock;
  std::condition_variable work;  // a job was queued, or the writer stops
  std::condition_variable idle;  // a job was finished
  std::deque<Job> queue;
  std::string busyFile;  // the file of the job being written, outside the lock
  bool busy = false;
  bool stopping = false;
  // Files with a checkpoint whose bytes could not be synced: no record of theirs is written
  // until they are dropped.
  std::set<std::string> unsynced;

  bool Pending(const std::string& localFile) const {
    if (busy && busyFile == localFile) return true;
    return std::any_of(queue.begin(), queue.end(),
                       [&](const Job& job) { return job.localFile == localFile; });
  }
};

RecordWriter::RecordWriter() : shared_(std::make_shared<Shared>()) {}

RecordWriter::~RecordWriter() {
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
  if (thread_ && threadPid_ == static_cast<int>(getpid())) {
    thread_->join();
  } else {
    (void)thread_.release();  // a forked child's copy of the parent's helper: nothing to join
  }
  for (Job& job : shared_->queue) {
    if (job.fd >= 0) close(job.fd);
  }
}

bool RecordWriter::OnOwnThread() {
  if (!thread_) {
    threadPid_ = static_cast<int>(getpid());
    thread_ = std::make_unique<std::thread>([this] { Run(); });
  }
  return threadPid_ == static_cast<int>(getpid());
}

bool RecordWriter::HasHelper() const { return thread_ && threadPid_ == static_cast<int>(getpid()); }

void RecordWriter::Checkpoint(const std::string& localFile, const std::string& md5, PartList parts,
                              int fd, int64_t syncFrom, int64_t syncTo) {
  Job job{localFile, md5, std::move(parts), fd, syncFrom, syncTo};
  if (!OnOwnThread()) {
    Write(*shared_, job);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->queue.push_back(std::move(job));
  }
  shared_->work.notify_one();
}

void RecordWriter::Flush(const std::string& localFile) {
  if (!HasHelper()) return;
  std::unique_lock<std::mutex> guard(shared_->lock);
  shared_->idle.wait(guard, [&] { return !shared_->Pending(localFile); });
}

void RecordWriter::Drop(const std::string& localFile) {
  std::unique_lock<std::mutex> guard(shared_->lock);
  std::deque<Job> kept;
  for (Job& job : shared_->queue) {
    if (job.localFile != localFile) {
      kept.push_back(std::move(job));
    } else if (job.fd >= 0) {
      close(job.fd);
    }
  }
  shared_->queue.swap(kept);
  if (HasHelper()) {
    shared_->idle.wait(guard, [&] { return !shared_->Pending(localFile); });
  }
  shared_->unsynced.erase(localFile);
}

void RecordWriter::FlushAll() {
  if (!HasHelper()) return;
  std::unique_lock<std::mutex> guard(shared_->lock);
  shared_->idle.wait(guard, [&] { return shared_->queue.empty() && !shared_->busy; });
}

// Outside the lock, except for the look at `unsynced`.
void RecordWriter::Write(Shared& shared, Job& job) {
  bool synced = true;
  if (job.fd >= 0) {
    if (job.syncTo > job.syncFrom) {
      const unsigned wait =
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
      // A file system without ranged sync: the whole file then.
      synced = sync_file_range(job.fd, job.syncFrom, job.syncTo - job.syncFrom, wait) == 0 ||
               fdatasync(job.fd) == 0;
    }
    close(job.fd);
    job.fd = -1;
  }
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    if (!synced) shared.unsynced.insert(job.localFile);
    if (shared.unsynced.count(job.localFile)) return;
  }
  SaveResumeRecord(job.localFile, job.md5, job.parts);
}

void RecordWriter::Run() {
  std::shared_ptr<Shared> shared = shared_;
  std::unique_lock<std::mutex> guard(shared->lock);
  for (;;) {
    shared->work.wait(guard, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->queue.empty()) return;  // stopping, and everything queued is written
    Job job = std::move(shared->queue.front());
    shared->queue.pop_front();
    shared->busy = true;
    shared->busyFile = job.localFile;
    guard.unlock();
    Write(*shared, job);
    guard.lock();
    shared->busy = false;
    shared->busyFile.clear();
    shared->idle.notify_all();
  }
}
