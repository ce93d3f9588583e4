#pragma once

// A buffered writer whose position only grows: the patcher produces the new file front to back,
// so many small adds and copies become few large writes. Written bytes are handed to the disk as
// they accumulate (writeback started, not waited for), and flushed to the disk's own storage on a
// thread of their own while the next ones are written, so syncing the finished file waits only for
// its tail.

#include <cstdint>
#include <memory>
#include <vector>

class Md5;

class SequentialFileWriter {
 public:
  enum Status { kOk = 0, kFailed = -1, kShort = -2 };

  // `fd` stays owned by the caller and open until Flush has returned or the writer is gone.
  // `capacity` is the buffer size in bytes (at least 1). Full buffers are written to the file on a
  // thread of the writer's own, and with `md5` (not owned) hashed, in file order, on another, while
  // the caller produces the next bytes; the digest is complete once Flush has returned. A file
  // that fits one buffer is written and hashed by Flush itself, and no thread is started. Not
  // thread-safe: one caller thread. A failed flush of written bytes fails the writer as a failed
  // write does: the error would not be reported again to the caller's own sync of the file.
  SequentialFileWriter(int fd, int64_t capacity, Md5* md5 = nullptr);
  ~SequentialFileWriter();
  SequentialFileWriter(const SequentialFileWriter&) = delete;
  SequentialFileWriter& operator=(const SequentialFileWriter&) = delete;

  // Appends `length` bytes. kFailed when the system reports an error, kShort when it accepts no
  // more bytes; after either, every later call fails the same way. A write runs behind the caller,
  // so its failure is returned by a later call, at the latest by Flush.
  Status Write(const unsigned char* data, int64_t length);
  // Room to make the next bytes in place rather than elsewhere and then Write them: on kOk,
  // *space holds *room bytes (at least 1) that Commit appends. Fails as Write does. The room is
  // valid until the next call other than Commit.
  Status Reserve(unsigned char** space, int64_t* room);
  // Appends the first `length` bytes (at most the room) of the space the last Reserve gave.
  void Commit(int64_t length);
  // Hands the buffered bytes to the file and waits until every byte is written (and hashed).
  Status Flush();
  // Bytes accepted so far (buffered or written).
  int64_t position() const { return position_; }

  // How written bytes are flushed, and how many are written between two flushes, for writers
  // made from now on (tests: a flush that fails, a small step). Defaults: fdatasync, 32 MiB.
  using SyncFunction = int (*)(int fd);
  static void SetSyncForTesting(SyncFunction sync, int64_t step);
  static void ResetSyncForTesting();

 private:
  class Stage;
  // Starts the writing thread and, with an MD5, the hashing one: with the first full buffer.
  void StartStages();
  // Hands the current buffer to the stages and moves on to the next one they are done with.
  Status HandOver();
  // The disk stage's work: writes one buffer whole, then starts writeback when enough gathered.
  Status WriteToFile(const unsigned char* data, int64_t length);
  void StartWriteback();
  // On the disk stage: hands the syncing stage a flush of what is written once enough gathered
  // and it is done with the last one.
  void StartSync();

  int fd_;
  int64_t capacity_;
  int64_t start_;  // the file offset of the first byte, -1 when the descriptor has none
  Md5* md5_;
  // Buffers in a ring, taken in turn, the oldest handed one next: the stages read the handed ones
  // while the next fills. The ring starts with one buffer and grows up to kHashLead buffers as the
  // file does, and beyond that only while the disk stage lags: up to kMaxBuffers.
  std::vector<std::unique_ptr<unsigned char[]>> buffers_;
  std::vector<int64_t> handed_as_;  // per buffer, its last piece's number; -1 before the first
  int current_ = 0;
  unsigned char* buffer_ = nullptr;
  int64_t handed_ = 0;  // pieces handed to the stages
  int64_t buffered_ = 0;
  int64_t position_ = 0;
  Status status_ = kOk;  // the caller's view: the disk stage's status as last seen
  // The disk stage's (Flush's while there is none).
  int64_t written_ = 0;        // bytes handed to the file
  int64_t written_back_ = 0;   // of which writeback was started
  int64_t sync_asked_at_ = 0;  // of which a flush was asked for
  int64_t syncs_asked_ = 0;
  SyncFunction sync_;
  int64_t sync_step_;
  // Made by the disk stage with its first flush; declared before it, so stopped after it.
  std::unique_ptr<Stage> syncer_;
  // Last: they use the buffers and the disk stage's fields, and stop before those go.
  std::unique_ptr<Stage> disk_;
  std::unique_ptr<Stage> hasher_;  // null without an MD5
};
