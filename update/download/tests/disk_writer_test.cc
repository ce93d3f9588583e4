#include "update/download/disk_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Launcher/util/file_util.h"
#include "testing/temp_dir.h"

namespace {

constexpr int64_t kPart = 100;
const std::string kMd5 = "0123456789abcdef0123456789abcdef";

class DiskWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.dir() + "a.bin";
    ASSERT_TRUE(WriteStringToFile(file_, std::string(2 * kPart, 'x')));
  }
  std::shared_ptr<DiskWriter::Part> Part(int64_t written = 0) {
    return std::make_shared<DiskWriter::Part>(open(file_.c_str(), O_RDWR | O_CLOEXEC), written);
  }
  // The record's begin of part 0, or -1 when there is no record.
  int64_t RecordedBegin() {
    PartList ranges;
    if (!LoadResumeRecord(file_, kMd5, 2 * kPart, kPart, ranges)) return -1;
    return ranges.empty() ? -1 : ranges[0].begin;
  }
  static PartList Parts(int64_t begin) {
    return {{0, begin, kPart - 1}, {1, kPart, 2 * kPart - 1}};
  }

  testing_support::ScopedTempDir dir_;
  std::string file_;
};

// Checkpoints land in order, so the record ends as the latest; dropped ones never land, even
// when the file's record is deleted right after.
TEST_F(DiskWriterTest, LatestCheckpointWinsAndDroppedOnesNeverLand) {
  DiskWriter writer;
  for (int64_t begin : {10, 20, 30}) writer.Checkpoint(file_, kMd5, Parts(begin), Part(), 0, begin);
  writer.Flush(file_);
  EXPECT_EQ(RecordedBegin(), 30);

  for (int64_t begin : {40, 50, 60}) writer.Checkpoint(file_, kMd5, Parts(begin), Part(), 0, begin);
  writer.Drop(file_);
  DeleteFileIfExists(ResumeRecordPath(file_));
  writer.FlushAll();
  EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(file_)));
}

// A checkpoint whose bytes cannot be synced writes no record, and no later checkpoint of the
// file does either (they would claim the unsynced bytes too) until the file is dropped.
TEST_F(DiskWriterTest, UnsyncedBytesAreNeverClaimed) {
  DiskWriter writer;
  writer.Checkpoint(file_, kMd5, Parts(10), Part(), 0, 10);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[1]);
  writer.Checkpoint(file_, kMd5, Parts(20), std::make_shared<DiskWriter::Part>(pipeFds[0], 0), 10,
                    20);  // a pipe cannot be synced
  writer.Checkpoint(file_, kMd5, Parts(30), Part(), 20, 30);
  writer.Flush(file_);
  EXPECT_EQ(RecordedBegin(), 10);

  writer.Drop(file_);
  writer.Checkpoint(file_, kMd5, Parts(40), Part(), 0, 40);
  writer.FlushAll();
  EXPECT_EQ(RecordedBegin(), 40);
}

// Blocks land in order at their offsets; a block that cannot be written is reported once its turn
// has come, drops the part's later blocks, and keeps the checkpoints behind it from claiming them.
TEST_F(DiskWriterTest, WritesLandInOrderAndAFailedOneIsReported) {
  DiskWriter writer;
  std::shared_ptr<DiskWriter::Part> part = Part(10);
  writer.Write(part, 10, writer.MakeBlock(WriteBuffer(30, 'a')));
  writer.Write(part, 40, writer.MakeBlock(WriteBuffer(60, 'b')));
  writer.WaitFor(part);
  EXPECT_EQ(part->Written(), 100);
  std::string text;
  ASSERT_TRUE(ReadFileToString(file_, text));
  EXPECT_EQ(text, std::string(10, 'x') + std::string(30, 'a') + std::string(60, 'b') +
                      std::string(kPart, 'x'));
  int64_t offset = 0, bytes = 0;
  int error = 0;
  EXPECT_FALSE(part->Failure(&offset, &bytes, &error));

  auto full = std::make_shared<DiskWriter::Part>(open("/dev/full", O_WRONLY | O_CLOEXEC), 0);
  writer.Write(full, 0, writer.MakeBlock(WriteBuffer(20, 'c')));
  writer.Write(full, 20, writer.MakeBlock(WriteBuffer(20, 'd')));
  writer.Checkpoint(file_, kMd5, Parts(40), full, 0, 40);
  writer.WaitFor(full);
  writer.Flush(file_);
  ASSERT_TRUE(full->Failure(&offset, &bytes, &error));
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(bytes, 20);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(full->Written(), 0);
  EXPECT_EQ(RecordedBegin(), -1);
}

// The destructor writes what is still queued: records survive an orderly stop.
TEST_F(DiskWriterTest, QueuedCheckpointsAreWrittenOnDestruction) {
  {
    DiskWriter writer;
    writer.Checkpoint(file_, kMd5, Parts(70), Part(), 0, 70);
  }
  EXPECT_EQ(RecordedBegin(), 70);
}

}  // namespace
