#include "update/download/prefix_hasher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/file_util.h"
#include "Launcher/util/md5.h"
#include "testing/temp_dir.h"

namespace {

constexpr int64_t kBlock = 1 << 20;
constexpr int64_t kHeld = PrefixHasher::kMaxHeldBytes;
static_assert(kHeld == 2 * kBlock, "the cases below hold two blocks");

std::string Bytes(int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  std::mt19937 gen(11);
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

// Waits for the digest the way the downloader does, asking again on later passes.
PrefixHasher::Outcome Finish(PrefixHasher& hasher, const std::shared_ptr<PrefixHasher::File>& file,
                             std::string& md5) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  PrefixHasher::Outcome outcome = hasher.TryFinish(file, md5);
  while (outcome == PrefixHasher::Outcome::kPending && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    outcome = hasher.TryFinish(file, md5);
  }
  return outcome;
}

// The digest is the file's, whichever bytes come from offered blocks and whichever are read back:
// offered blocks are hashed from memory up to the hasher's bound (a block counts with its whole
// buffer), a block not offered (or dropped after a failed write) is read back from the file.
TEST(PrefixHasherTest, DigestWhateverIsHeldOrReadBack) {
  struct Case {
    const char* name;
    int64_t size;
    std::vector<int> offered;  // block numbers offered, in order
    bool dropHeld;
    int64_t fromMemory;
    int64_t blockBytes = kBlock;  // bytes in each block; every block's buffer holds kBlock
  };
  const Case cases[] = {
      {"every block offered", kHeld, {0, 1}, false, kHeld},
      {"none offered", 3 * kBlock + 5, {}, false, 0},
      {"a block missing between two", 3 * kBlock, {0, 2}, false, 2 * kBlock},
      {"a short last block", kBlock + 77, {0, 1}, false, kBlock + 77},
      {"more than the hasher holds", 6 * kBlock, {0, 1, 2, 3, 4, 5}, false, kHeld},
      {"held blocks dropped after a failed write", kHeld, {0, 1}, true, 0},
      {"short blocks in whole buffers", 3000, {0, 1, 2}, false, 2000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedTempDir dir;
    const std::string path = dir.dir() + "f.bin";
    const std::string bytes = Bytes(c.size);
    PrefixHasher hasher;
    std::shared_ptr<PrefixHasher::File> file = hasher.Begin(path, c.size);
    // Offered while being written: nothing is written yet, so nothing can be hashed before.
    for (int block : c.offered) {
      const int64_t offset = block * c.blockBytes;
      const auto end = static_cast<size_t>(std::min(c.size, offset + c.blockBytes));
      WriteBuffer buffer;
      buffer.reserve(kBlock);
      buffer.assign(bytes.begin() + offset, bytes.begin() + end);
      hasher.Offer(file, offset, std::make_shared<const WriteBuffer>(std::move(buffer)));
    }
    if (c.dropHeld) hasher.DropHeld(file);
    ASSERT_TRUE(WriteStringToFile(path, bytes));
    hasher.Advance(file, c.size / 2);
    std::string md5;
    ASSERT_EQ(Finish(hasher, file, md5), PrefixHasher::Outcome::kComplete);
    EXPECT_EQ(md5, Md5Hex(bytes));
    EXPECT_EQ(hasher.BytesFromMemory(), c.fromMemory);
    EXPECT_EQ(hasher.BytesReadBack(), c.size - c.fromMemory);
  }
}

// Several files are hashed side by side, each to its own digest; a file whose bytes cannot be
// read fails without holding up the others.
TEST(PrefixHasherTest, FilesSideBySide) {
  testing_support::ScopedTempDir dir;
  PrefixHasher hasher;
  std::vector<std::string> contents;
  std::vector<std::shared_ptr<PrefixHasher::File>> files;
  for (int i = 0; i < 6; ++i) {
    contents.push_back(Bytes(kBlock + i * 4099));
    const std::string path = dir.dir() + std::to_string(i) + ".bin";
    ASSERT_TRUE(WriteStringToFile(path, contents.back()));
    files.push_back(hasher.Begin(path, static_cast<int64_t>(contents.back().size())));
    hasher.Advance(files.back(), kBlock / 2);
  }
  std::shared_ptr<PrefixHasher::File> missing = hasher.Begin(dir.dir() + "missing.bin", 100);
  std::string md5;
  EXPECT_EQ(Finish(hasher, missing, md5), PrefixHasher::Outcome::kFailed);
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(Finish(hasher, files[i], md5), PrefixHasher::Outcome::kComplete) << i;
    EXPECT_EQ(md5, Md5Hex(contents[i])) << i;
  }
}

}  // namespace
