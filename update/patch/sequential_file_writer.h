#pragma once

// A buffered writer whose position only grows: the patcher produces the new file front to back,
// so many small adds and copies become few large writes. Written bytes are handed to the disk as
// they accumulate (writeback started, not waited for), so syncing the finished file waits only for
// its tail.

#include <cstdint>
#include <memory>

class Md5;

class SequentialFileWriter {
 public:
  enum Status { kOk = 0, kFailed = -1, kShort = -2 };

  // `fd` stays owned by the caller. `capacity` is the buffer size in bytes (at least 1). With
  // `md5` (not owned), every byte written to the file is hashed, in file order, on a thread of the
  // writer's own while the caller produces the next bytes; the digest is complete once Flush has
  // returned.
  SequentialFileWriter(int fd, int64_t capacity, Md5* md5 = nullptr);
  ~SequentialFileWriter();
  SequentialFileWriter(const SequentialFileWriter&) = delete;
  SequentialFileWriter& operator=(const SequentialFileWriter&) = delete;

  // Appends `length` bytes. Without an MD5, blocks at least as large as the buffer go straight to
  // the file. kFailed when the system reports an error, kShort when it accepts no more bytes;
  // after either, every later call fails the same way.
  Status Write(const unsigned char* data, int64_t length);
  // Hands the buffered bytes to the file (and waits until every written byte is hashed).
  Status Flush();
  // Bytes accepted so far (buffered or written).
  int64_t position() const { return position_; }

 private:
  class Hasher;
  Status WriteToFile(const unsigned char* data, int64_t length);
  // Starts writeback of what was written since the last call once enough has gathered.
  void StartWriteback();
  // Writes the full buffer and moves on to the next one that the hasher is done with.
  Status WriteBuffer();

  int fd_;
  int64_t capacity_;
  int64_t start_;  // the file offset of the first byte, -1 when the descriptor has none
  std::unique_ptr<Hasher> hasher_;  // null without an MD5
  // Buffers in turn: the hasher reads a written one while the next fills.
  static constexpr int kBuffers = 3;
  std::unique_ptr<unsigned char[]> buffers_[kBuffers];
  int current_ = 0;
  unsigned char* buffer_ = nullptr;
  int64_t buffered_ = 0;
  int64_t position_ = 0;
  int64_t written_ = 0;       // bytes handed to the file
  int64_t written_back_ = 0;  // of which writeback was started
  Status status_ = kOk;
};
