#include "update/download/record_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Launcher/util/file_util.h"
#include "testing/temp_dir.h"

namespace {

constexpr int64_t kPart = 100;
const std::string kMd5 = "0123456789abcdef0123456789abcdef";

class RecordWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.dir() + "a.bin";
    ASSERT_TRUE(WriteStringToFile(file_, std::string(2 * kPart, 'x')));
  }
  int Fd() { return open(file_.c_str(), O_RDWR | O_CLOEXEC); }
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
TEST_F(RecordWriterTest, LatestCheckpointWinsAndDroppedOnesNeverLand) {
  RecordWriter writer;
  for (int64_t begin : {10, 20, 30}) writer.Checkpoint(file_, kMd5, Parts(begin), Fd(), 0, begin);
  writer.Flush(file_);
  EXPECT_EQ(RecordedBegin(), 30);

  for (int64_t begin : {40, 50, 60}) writer.Checkpoint(file_, kMd5, Parts(begin), Fd(), 0, begin);
  writer.Drop(file_);
  DeleteFileIfExists(ResumeRecordPath(file_));
  writer.FlushAll();
  EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(file_)));
}

// A checkpoint whose bytes cannot be synced writes no record, and no later checkpoint of the
// file does either (they would claim the unsynced bytes too) until the file is dropped.
TEST_F(RecordWriterTest, UnsyncedBytesAreNeverClaimed) {
  RecordWriter writer;
  writer.Checkpoint(file_, kMd5, Parts(10), Fd(), 0, 10);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[1]);
  writer.Checkpoint(file_, kMd5, Parts(20), pipeFds[0], 10, 20);  // a pipe cannot be synced
  writer.Checkpoint(file_, kMd5, Parts(30), Fd(), 20, 30);
  writer.Flush(file_);
  EXPECT_EQ(RecordedBegin(), 10);

  writer.Drop(file_);
  writer.Checkpoint(file_, kMd5, Parts(40), Fd(), 0, 40);
  writer.FlushAll();
  EXPECT_EQ(RecordedBegin(), 40);
}

// The destructor writes what is still queued: records survive an orderly stop.
TEST_F(RecordWriterTest, QueuedCheckpointsAreWrittenOnDestruction) {
  {
    RecordWriter writer;
    writer.Checkpoint(file_, kMd5, Parts(70), Fd(), 0, 70);
  }
  EXPECT_EQ(RecordedBegin(), 70);
}

}  // namespace
