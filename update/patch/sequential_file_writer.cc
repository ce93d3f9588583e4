#include "update/patch/sequential_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "Launcher/util/md5.h"

namespace {

// Writeback is started for every this many written bytes.
constexpr int64_t kWritebackStep = 16 << 20;

}  // namespace

// Hashes written buffers in the order they were written, on a thread of its own: MD5 is serial
// and costs about as much as producing the bytes, so the applier's thread does not wait for it.
class SequentialFileWriter::Hasher {
 public:
  explicit Hasher(Md5* md5) : md5_(md5), thread_([this] { Run(); }) {}
  ~Hasher() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
  }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // `data` must stay unchanged until Done(data) or Drain.
  void Add(const unsigned char* data, int64_t length) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back({data, length});
    }
    work_.notify_one();
  }
  // Waits until `data` is hashed.
  void WaitFor(const unsigned char* data) {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [&] {
      return busy_ != data && std::none_of(queue_.begin(), queue_.end(),
                                           [&](const Piece& p) { return p.data == data; });
    });
  }
  void Drain() {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [&] { return queue_.empty() && busy_ == nullptr; });
  }

 private:
  struct Piece {
    const unsigned char* data;
    int64_t length;
  };
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      work_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const Piece piece = queue_.front();
      queue_.pop_front();
      busy_ = piece.data;
      guard.unlock();
      md5_->Update(piece.data, static_cast<size_t>(piece.length));
      guard.lock();
      busy_ = nullptr;
      done_.notify_all();
    }
  }

  Md5* md5_;
  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Piece> queue_;
  const unsigned char* busy_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is ready
};

SequentialFileWriter::SequentialFileWriter(int fd, int64_t capacity, Md5* md5)
    : fd_(fd), capacity_(capacity > 0 ? capacity : 1), start_(lseek(fd, 0, SEEK_CUR)) {
  const int buffers = md5 != nullptr ? kBuffers : 1;
  for (int i = 0; i < buffers; ++i) buffers_[i].reset(new unsigned char[capacity_]);
  buffer_ = buffers_[0].get();
  if (md5 != nullptr) hasher_ = std::make_unique<Hasher>(md5);
}

SequentialFileWriter::~SequentialFileWriter() {
  hasher_.reset();  // it may still be reading the buffers
}

SequentialFileWriter::Status SequentialFileWriter::Write(const unsigned char* data,
                                                         int64_t length) {
  if (status_ != kOk) return status_;
  if (length <= 0) return kOk;
  if (buffered_ + length <= capacity_) {
    std::memcpy(buffer_ + buffered_, data, static_cast<size_t>(length));
    buffered_ += length;
    position_ += length;
    return kOk;
  }
  if (hasher_) {
    // Everything goes through the buffers, which stay unchanged until they are hashed.
    while (length > 0) {
      const int64_t take = std::min(length, capacity_ - buffered_);
      std::memcpy(buffer_ + buffered_, data, static_cast<size_t>(take));
      buffered_ += take;
      position_ += take;
      data += take;
      length -= take;
      if (buffered_ == capacity_ && WriteBuffer() != kOk) return status_;
    }
    return kOk;
  }
  if (Flush() != kOk) return status_;
  if (length >= capacity_) {
    if (WriteToFile(data, length) != kOk) return status_;
  } else {
    std::memcpy(buffer_, data, static_cast<size_t>(length));
    buffered_ = length;
  }
  position_ += length;
  return kOk;
}

SequentialFileWriter::Status SequentialFileWriter::WriteBuffer() {
  const int64_t pending = buffered_;
  buffered_ = 0;
  if (WriteToFile(buffer_, pending) != kOk) return status_;
  if (hasher_ && pending > 0) {
    hasher_->Add(buffer_, pending);
    current_ = (current_ + 1) % kBuffers;
    buffer_ = buffers_[current_].get();
    hasher_->WaitFor(buffer_);
  }
  return kOk;
}

SequentialFileWriter::Status SequentialFileWriter::Flush() {
  if (status_ != kOk) return status_;
  const Status status = WriteBuffer();
  if (hasher_) hasher_->Drain();
  return status;
}

SequentialFileWriter::Status SequentialFileWriter::WriteToFile(const unsigned char* data,
                                                               int64_t length) {
  int64_t done = 0;
  while (done < length) {
    ssize_t wrote = write(fd_, data + done, static_cast<size_t>(length - done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      status_ = kFailed;
      return status_;
    }
    if (wrote == 0) {
      status_ = kShort;
      return status_;
    }
    done += wrote;
  }
  written_ += length;
  StartWriteback();
  return kOk;
}

void SequentialFileWriter::StartWriteback() {
  if (written_ - written_back_ < kWritebackStep) return;
  // Only a hint: a descriptor that refuses it is written all the same.
  if (start_ >= 0) {
    sync_file_range(fd_, start_ + written_back_, written_ - written_back_, SYNC_FILE_RANGE_WRITE);
  }
  written_back_ = written_;
}
