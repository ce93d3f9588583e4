/*
 * Runs ReadPatchContainer over good and damaged containers, each written to a file in a temporary
 * folder and read back through a descriptor. A container is a declared length and a compressed
 * length, four bytes each, followed by the compressed data. The tests therefore build a good one
 * with BuildPatchContainer, then cut it or overwrite those fields. The expected code tells which
 * stage refused the input, and a refused read must also leave the output empty.
 */
#include "update/patch/patch_container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "testing/temp_dir.h"
#include "update/patch/tests/patch_test_util.h"

namespace {

using patch_test::Bytes;

// Writes the lowest byte first whatever the host's byte order: 5001 (0x1389) becomes 89 13 00 00.
void PutLe32(uint32_t value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

class PatchContainerTest : public ::testing::Test {
 protected:
  // Writes `bytes` to a file and reads a container from it.
  int ReadFrom(const Bytes& bytes, Bytes* patch) {
    const auto path = dir_.path() / "container";
    EXPECT_TRUE(patch_test::WriteBytes(path, bytes));
    const int fd = open(path.c_str(), O_RDONLY);
    // Not an ASSERT: gtest's fatal assertions need a function that returns void.
    EXPECT_GE(fd, 0);
    const int result = ReadPatchContainer(fd, patch);
    close(fd);
    return result;
  }

  testing_support::ScopedTempDir dir_;
};

TEST_F(PatchContainerTest, ReadsWhatWasWrittenAndIgnoresTrailingBytes) {
  const Bytes patch = patch_test::PatternBytes(100000, 7);
  Bytes container;
  ASSERT_TRUE(BuildPatchContainer(patch, &container));
  Bytes out;
  EXPECT_EQ(ReadFrom(container, &out), kContainerDone);
  EXPECT_EQ(out, patch);

  container.insert(container.end(), {1, 2, 3});
  EXPECT_EQ(ReadFrom(container, &out), kContainerDone);
  EXPECT_EQ(out, patch);

  // `out` still holds the 100000 bytes of the previous read, so the check below also proves that
  // an empty patch clears it.
  ASSERT_TRUE(BuildPatchContainer({}, &container));
  EXPECT_EQ(ReadFrom(container, &out), kContainerDone);
  EXPECT_TRUE(out.empty());
}

TEST_F(PatchContainerTest, RefusesTruncatedAndLyingContainers) {
  const Bytes patch = patch_test::PatternBytes(5000, 3);
  Bytes good;
  ASSERT_TRUE(BuildPatchContainer(patch, &good));
  // The compressed length leaves out the 8 bytes of the two length fields.
  const uint32_t compressed = static_cast<uint32_t>(good.size() - 8);

  struct Case {
    const char* name;
    Bytes bytes;
    int expected;
  };
  std::vector<Case> cases;
  for (size_t cut : {0, 1, 3})
    cases.push_back({"cut in declared length", Bytes(good.begin(), good.begin() + cut),
                     kContainerDeclaredLengthShort});
  for (size_t cut : {4, 5, 7})
    cases.push_back({"cut in compressed length", Bytes(good.begin(), good.begin() + cut),
                     kContainerCompressedLengthShort});
  // A cut at 8 keeps both lengths and no data; the last cut lacks just the final byte.
  for (size_t cut : {size_t{8}, size_t{9}, good.size() - 1})
    cases.push_back({"cut in data", Bytes(good.begin(), good.begin() + cut), kContainerDataShort});

  auto with = [&](uint32_t declared, uint32_t compressed_length) {
    Bytes bytes = good;
    PutLe32(declared, bytes.data());
    PutLe32(compressed_length, bytes.data() + 4);
    return bytes;
  };
  // The stream produces 5000 bytes; anything else declared is refused, never padded or cut.
  cases.push_back({"declared one short", with(4999, compressed), kContainerInflateFailed});
  cases.push_back({"declared one long", with(5001, compressed), kContainerInflateFailed});
  cases.push_back({"declared twice", with(10000, compressed), kContainerInflateFailed});
  cases.push_back({"declared zero", with(0, compressed), kContainerInflateFailed});
  cases.push_back({"declared 2^31 - 1", with(0x7fffffff, compressed), kContainerInflateFailed});
  cases.push_back({"declared 2^31", with(0x80000000u, compressed), kContainerInflateFailed});
  cases.push_back({"declared 2^32 - 1", with(0xffffffffu, compressed), kContainerInflateFailed});
  // All the bytes are still in the file, so reading succeeds and it is the inflate that finds its
  // stream unfinished.
  cases.push_back({"compressed length cut", with(5000, compressed - 10), kContainerInflateFailed});
  cases.push_back({"compressed length beyond file", with(5000, 0x7fffffff), kContainerDataShort});
  // One past the largest signed 32-bit value gives the unreadable code, where 2^31 - 1 above
  // counts as short data.
  cases.push_back({"compressed length 2^31", with(5000, 0x80000000u), kContainerDataUnreadable});
  Bytes garbage = good;
  // Starting at byte 8 keeps both lengths right, so only the data can be refused.
  for (size_t i = 8; i < garbage.size(); ++i) garbage[i] ^= 0x5a;
  cases.push_back({"not zlib", garbage, kContainerInflateFailed});

  for (const auto& c : cases) {
    // Filled beforehand, so a refusal that leaves the output untouched fails the emptiness check.
    Bytes out = {9, 9};
    EXPECT_EQ(ReadFrom(c.bytes, &out), c.expected) << c.name << " (" << c.bytes.size() << ")";
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

TEST_F(PatchContainerTest, ReportsReadErrors) {
  // Reading a folder fails with an error rather than an end of file.
  const int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  // The open succeeds; the first read, for the declared length, is what fails.
  ASSERT_GE(fd, 0);
  Bytes out;
  EXPECT_EQ(ReadPatchContainer(fd, &out), kContainerDeclaredLengthUnreadable);
  close(fd);
}

}  // namespace
