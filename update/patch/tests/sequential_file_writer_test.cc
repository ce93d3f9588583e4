#include "update/patch/sequential_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Launcher/util/md5.h"
#include "testing/temp_dir.h"
#include "update/patch/tests/patch_test_util.h"

namespace {

constexpr int64_t kCapacity = 64;

// Sizes around one buffer (written by Flush alone), a few buffers, and more than the writer has
// buffers, so they are reused; fed in pieces that straddle the buffers' ends.
TEST(SequentialFileWriterTest, TheFileAndItsDigestAreTheBytesWritten) {
  testing_support::ScopedTempDir dir;
  const int64_t sizes[] = {
      0, 1, kCapacity - 1, kCapacity, kCapacity + 1, 5 * kCapacity + 3, 40 * kCapacity + 17};
  const int64_t pieces[] = {1, 7, kCapacity, 3 * kCapacity + 5};
  for (const int64_t size : sizes) {
    for (const int64_t piece : pieces) {
      const std::string path = dir.dir() + "out";
      const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      const patch_test::Bytes bytes = patch_test::PatternBytes(static_cast<size_t>(size), 5);
      Md5 md5;
      {
        SequentialFileWriter writer(fd, kCapacity, &md5);
        for (int64_t at = 0; at < size; at += piece) {
          const int64_t length = std::min(piece, size - at);
          ASSERT_EQ(writer.Write(bytes.data() + at, length), SequentialFileWriter::kOk);
        }
        EXPECT_EQ(writer.Flush(), SequentialFileWriter::kOk);
        EXPECT_EQ(writer.position(), size);
      }
      md5.Finalize();
      close(fd);
      EXPECT_EQ(md5.HexDigest(), Md5Hex(std::string(bytes.begin(), bytes.end())))
          << size << " in pieces of " << piece;
      EXPECT_TRUE(patch_test::ReadBytes(path) == bytes) << size << " in pieces of " << piece;
    }
  }
}

// The disk stage stalls (a pipe of one page whose reader starts late, then takes little at a
// time) while the bytes and the hash go on: buffers are added to the ring while it lags, and the
// reader still gets every byte in order, the digest the same bytes.
TEST(SequentialFileWriterTest, ALaggingDiskGetsEveryByteInOrder) {
  constexpr int64_t kBuffer = 4096;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const patch_test::Bytes bytes = patch_test::PatternBytes(300 * kBuffer + 11, 9);
  patch_test::Bytes received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    unsigned char piece[1000];
    for (;;) {
      const ssize_t got = read(ends[0], piece, sizeof(piece));
      if (got <= 0) break;
      received.insert(received.end(), piece, piece + got);
    }
  });
  Md5 md5;
  {
    SequentialFileWriter writer(ends[1], kBuffer, &md5);
    const int64_t size = static_cast<int64_t>(bytes.size());
    for (int64_t at = 0; at < size;) {
      unsigned char* space = nullptr;
      int64_t room = 0;
      ASSERT_EQ(writer.Reserve(&space, &room), SequentialFileWriter::kOk);
      const int64_t length = std::min({room, int64_t{1000}, size - at});
      std::memcpy(space, bytes.data() + at, static_cast<size_t>(length));
      writer.Commit(length);
      at += length;
    }
    EXPECT_EQ(writer.Flush(), SequentialFileWriter::kOk);
  }
  close(ends[1]);
  reader.join();
  close(ends[0]);
  md5.Finalize();
  EXPECT_EQ(md5.HexDigest(), Md5Hex(std::string(bytes.begin(), bytes.end())));
  EXPECT_TRUE(received == bytes);
}

// A device that refuses every write: the failure reaches the caller, at the latest from Flush,
// whether the bytes fill one buffer or many.
TEST(SequentialFileWriterTest, AFailedWriteIsReportedWhateverTheSize) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
  for (const int64_t size : {int64_t{10}, kCapacity, 20 * kCapacity}) {
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    const patch_test::Bytes bytes = patch_test::PatternBytes(static_cast<size_t>(size), 5);
    Md5 md5;
    SequentialFileWriter writer(fd, kCapacity, &md5);
    SequentialFileWriter::Status status = writer.Write(bytes.data(), size);
    if (status == SequentialFileWriter::kOk) status = writer.Flush();
    EXPECT_EQ(status, SequentialFileWriter::kFailed) << size;
    // Every later call fails the same way.
    EXPECT_EQ(writer.Write(bytes.data(), 1), SequentialFileWriter::kFailed) << size;
    EXPECT_EQ(writer.Flush(), SequentialFileWriter::kFailed) << size;
    close(fd);
  }
}

std::atomic<int> g_syncs{0};
int CountedSync(int fd) {
  ++g_syncs;
  return fdatasync(fd);
}
int FailingSync(int) {
  ++g_syncs;
  errno = EIO;
  return -1;
}
int RefusedSync(int) {
  ++g_syncs;
  errno = EINVAL;
  return -1;
}

// Written bytes are flushed beside the writing once a step of them is written. A flush that
// fails fails the writer, by Flush at the latest, however many bytes follow it (the error would
// not reach the caller's own sync of the file again); a descriptor that cannot be flushed at all
// is no failure here.
TEST(SequentialFileWriterTest, AFailedFlushOfWrittenBytesFailsTheWriter) {
  constexpr int64_t kStep = 4 * kCapacity;
  struct Case {
    const char* name;
    SequentialFileWriter::SyncFunction sync;
    int64_t size;
    SequentialFileWriter::Status status;
    bool flushed;
  };
  const Case cases[] = {
      {"below one step", &CountedSync, kStep - 1, SequentialFileWriter::kOk, false},
      {"many steps", &CountedSync, 50 * kStep + 5, SequentialFileWriter::kOk, true},
      {"fails at the last byte", &FailingSync, kStep, SequentialFileWriter::kFailed, true},
      {"fails, many steps follow", &FailingSync, 50 * kStep + 5, SequentialFileWriter::kFailed,
       true},
      {"cannot be flushed", &RefusedSync, 50 * kStep + 5, SequentialFileWriter::kOk, true},
  };
  testing_support::ScopedTempDir dir;
  for (const Case& c : cases) {
    SequentialFileWriter::SetSyncForTesting(c.sync, kStep);
    g_syncs = 0;
    const std::string path = dir.dir() + "out";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const patch_test::Bytes bytes = patch_test::PatternBytes(static_cast<size_t>(c.size), 3);
    SequentialFileWriter::Status status = SequentialFileWriter::kOk;
    {
      SequentialFileWriter writer(fd, kCapacity);
      for (int64_t at = 0; at < c.size && status == SequentialFileWriter::kOk; at += 7) {
        status = writer.Write(bytes.data() + at, std::min<int64_t>(7, c.size - at));
      }
      const SequentialFileWriter::Status flushed = writer.Flush();
      EXPECT_TRUE(status == SequentialFileWriter::kOk || status == flushed) << c.name;
      status = flushed;
    }
    close(fd);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(g_syncs > 0, c.flushed) << c.name;
    if (c.status == SequentialFileWriter::kOk) {
      EXPECT_TRUE(patch_test::ReadBytes(path) == bytes) << c.name;
    }
  }
  SequentialFileWriter::ResetSyncForTesting();
}

}  // namespace
