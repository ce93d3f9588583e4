#include "Launcher/util/md5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/md5_lanes.h"
#include "testing/temp_dir.h"

namespace {

struct Vector {
  const char* input;
  const char* md5;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, Rfc1321VectorsWholeSplitAndFromStream) {
  for (const Vector& v : kRfc1321) {
    std::string input = v.input;
    EXPECT_EQ(Md5Hex(input), v.md5) << input;

    Md5 split;  // one byte at a time crosses every block boundary
    for (char c : input) split.Update(&c, 1);
    split.Finalize();
    EXPECT_EQ(split.HexDigest(), v.md5) << input;

    std::istringstream stream(input);
    std::string hex;
    int64_t size = -1;
    ASSERT_TRUE(FileMd5(stream, hex, size));
    EXPECT_EQ(hex, v.md5);
    EXPECT_EQ(size, static_cast<int64_t>(input.size()));
  }
}

TEST(Md5Test, FinalizeLeavesTheContextUsable) {
  Md5 md5;
  md5.Update("abc", 3);
  md5.Finalize();
  EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
  md5.Finalize();  // twice gives the same digest
  EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
  md5.Update("defghijklmnopqrstuvwxyz", 23);
  md5.Finalize();
  EXPECT_EQ(md5.HexDigest(), "c3fcd3d76192e4007dfb496cca67e13b");
}

TEST(Md5Test, FileChecks) {
  testing_support::ScopedTempDir temp;
  std::string path = temp.dir() + "data.bin";
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + (i >> 9));
  std::ofstream(path, std::ios::binary) << content;
  const std::string expected = Md5Hex(content);

  std::string actual;
  int64_t size = 0;
  EXPECT_TRUE(CheckFileMd5(path, expected, actual, size));
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(size, static_cast<int64_t>(content.size()));

  std::string upper = expected;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(CheckFileMd5(path, upper, actual, size)) << "the comparison is case-sensitive";
  EXPECT_EQ(actual, expected);

  EXPECT_FALSE(CheckFileMd5(temp.dir() + "missing", expected, actual, size));
  EXPECT_EQ(actual, "");
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(CheckFileMd5(temp.dir(), expected, actual, size)) << "a folder is not a file";
}

// How far the open descriptors of this process that name |path| have read; 0 while none does.
int64_t ReadPositionOf(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    int64_t position = 0;
    if (info >> key >> position && key == "pos:") return position;
  }
  return 0;
}

// A hash given a stop flag ends inside a file once the flag is set, not at the file's end: the
// flag is set once the hash has begun reading a file far larger than any hash could take meanwhile
// (4 GiB, sparse). One whose flag is never set gives the whole file's MD5; one whose flag was set
// first opens nothing.
TEST(Md5Test, AHashGivenAStopFlagEndsInsideTheFile) {
  constexpr off_t kLongerThanAnyStop = off_t{4} << 30;
  testing_support::ScopedTempDir temp;
  const std::string large = temp.dir() + "launcher";
  std::ofstream(large, std::ios::binary).put('x');
  ASSERT_EQ(truncate(large.c_str(), kLongerThanAnyStop), 0);
  std::atomic<bool> stop{false};
  std::atomic<bool> hashed{false};
  std::thread watcher([&] {
    while (!hashed.load() && ReadPositionOf(large) == 0) std::this_thread::yield();
    stop.store(true);
  });
  std::string md5 = "stale";
  int64_t size = -1;
  const FileHash result = FileMd5UnlessStopped(large, stop, md5, size);
  hashed.store(true);
  watcher.join();
  EXPECT_EQ(result, FileHash::kStopped);
  EXPECT_EQ(md5, "");
  EXPECT_EQ(size, 0);

  const std::string path = temp.dir() + "whole.bin";
  const std::string content((size_t{5} << 20) + 3, 'q');
  std::ofstream(path, std::ios::binary) << content;
  const std::atomic<bool> never{false};
  EXPECT_EQ(FileMd5UnlessStopped(path, never, md5, size), FileHash::kDone);
  EXPECT_EQ(md5, Md5Hex(content));
  EXPECT_EQ(size, static_cast<int64_t>(content.size()));
  EXPECT_EQ(FileMd5UnlessStopped(temp.dir() + "missing", never, md5, size), FileHash::kUnreadable);
  EXPECT_EQ(FileMd5UnlessStopped(path, stop, md5, size), FileHash::kStopped);
  EXPECT_EQ(md5, "");
}

// Messages hashed side by side give each its own digest: every length around the block and
// padding boundaries, lanes of different lengths in one group, and groups that are full, partial
// or more than one.
TEST(Md5Test, ManyMessagesSideBySideMatchOneByOne) {
  std::vector<std::string> rfc;
  for (const Vector& v : kRfc1321) rfc.push_back(v.input);
  std::vector<std::string> hex(rfc.size());
  std::vector<Md5Input> inputs;
  inputs.reserve(rfc.size());
  for (const std::string& m : rfc) inputs.push_back({m.data(), m.size()});
  Md5HexMany(inputs.data(), inputs.size(), hex.data());
  for (size_t i = 0; i < rfc.size(); ++i) EXPECT_EQ(hex[i], kRfc1321[i].md5) << rfc[i];

  std::vector<std::string> messages;
  std::mt19937 gen(5);
  for (size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 16384, 100003}) {
    std::string m(size, '\0');
    for (char& c : m) c = static_cast<char>(gen());
    messages.push_back(m);
  }
  for (size_t size = 0; size < 200; size += 7) messages.push_back(std::string(size, 'q'));
  for (size_t count : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, messages.size()}) {
    SCOPED_TRACE(count);
    inputs.clear();
    for (size_t i = 0; i < count; ++i) inputs.push_back({messages[i].data(), messages[i].size()});
    hex.assign(count, "");
    Md5HexMany(inputs.data(), count, hex.data());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(hex[i], Md5Hex(messages[i])) << messages[i].size();
  }
  // Every instruction set this processor runs gives the same digests.
  inputs.clear();
  for (const std::string& m : messages) inputs.push_back({m.data(), m.size()});
  for (Md5LaneCode code : {Md5LaneCode::kAvx512, Md5LaneCode::kAvx2, Md5LaneCode::kPlain}) {
    SCOPED_TRACE(static_cast<int>(code));
    if (!Md5LaneCodeRuns(code)) continue;
    std::unique_ptr<uint8_t[][16]> digests(new uint8_t[inputs.size()][16]);
    Md5Lanes(inputs.data(), inputs.size(), digests.get(), code);
    for (size_t i = 0; i < inputs.size(); ++i) {
      Md5 one;
      one.Update(inputs[i].data, inputs[i].size);
      one.Finalize();
      EXPECT_EQ(0, memcmp(digests[i], one.Digest(), 16)) << inputs[i].size;
    }
  }
}

}  // namespace
