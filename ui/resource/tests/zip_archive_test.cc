/*
 * Writes packages with the zip_fixture helper, opens them from a path, a memory block or a
 * descriptor, and checks lookup, extraction, entry records and result codes. An index from
 * FindEntry or GetEntry is what Extract takes, and the archive remembers how far an entry has been
 * read between calls. Openers return only a pointer and leave their code in the static
 * ZipArchive::lastResult, which later calls overwrite, so it has to be read right after the call
 * of interest. The last two tests damage packages and expect either a code or the true bytes.
 */
#include "ui/resource/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <random>

#include "testing/temp_dir.h"
#include "ui/resource/tests/zip_fixture.h"

namespace {

using ui::ZipArchive;
using ui::ZipEntryInfo;

// Builds text whose repeats are far enough apart to expose misplaced chunks. With i * 7 alone the
// letters would recur after 26 bytes; i / 13 shifts them, so the sequence recurs only after 169.
// Index 0 gives 'a', index 1 gives 'h', and index 13 gives (91 + 1) % 26 = 14, an 'o'.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// Widens byte by byte, which is right only for paths in plain ASCII.
std::wstring Wide(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::wstring(s.begin(), s.end());
}

// SetUp writes one package of eight entries before each test. Tests use their positions as
// numbers: 0 is the directory, 1 is en.ini, 2 is big.bin, and 8 is the first invalid index.
// Inserting or reordering entries therefore breaks checks further down.
class ZipArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    // DOS times are local times: pin the zone so the expected instants are fixed.
    setenv("TZ", "UTC", 1);
    // Makes the C library take over the TZ value set just before.
    tzset();
    path_ = dir_.path() / "resources.zip";
    std::string ut;  // "UT" block: flags 1 (modify time) + 4 bytes of 2021-01-01T00:00:00Z
    ut += "UT";
    // The explicit lengths keep the zero bytes, which would otherwise end the literal. 05 00 is
    // the block size, low byte first: one flag byte plus four time bytes. 00 66 EE 5F reads as
    // 0x5FEE6600, which is 1609459200 seconds.
    ut += std::string("\x05\x00\x01", 3);
    ut += std::string("\x00\x66\xEE\x5F", 4);
    ASSERT_TRUE(zip_fixture::Write(
        path_, {
                   zip_fixture::Entry("resources/", "").Stored().Attributes(0x10),
                   zip_fixture::Entry("resources/lang/en.ini", "STRING_CONFIRM = CONFIRM\n"),
                   zip_fixture::Entry("resources/big.bin", Pattern(300000)).Stored(),
                   zip_fixture::Entry("resources/deflated.bin", Pattern(200000)),
                   zip_fixture::Entry("resources/empty.txt", ""),
                   zip_fixture::Entry("resources/ut.txt", "t").LocalExtra(ut),
                   zip_fixture::Entry("resources/secret.txt", "hidden text")
                       .Password("pw")
                       .DosDate(0x52210000),
                   zip_fixture::Entry("resources/secret_stored.txt", Pattern(5000))
                       .Stored()
                       .Password("pw"),
               }));
    bytes_ = zip_fixture::ReadAll(path_);
  }

  testing_support::ScopedTempDir dir_;
  std::filesystem::path path_;
  // The package as a memory block. As a fixture member it outlives the archives that a test opens
  // on it.
  std::string bytes_;
};

// Failed reads and empty entries both give an empty string here, so callers have to look at
// *result to tell them apart.
std::string ReadWhole(ZipArchive& zip, const wchar_t* name, int* result) {
  std::string bytes;
  *result = zip.ReadEntry(name, bytes);
  return bytes;
}

TEST_F(ZipArchiveTest, FileMemoryAndDescriptorSourcesFindAndRoundTrip) {
  const int fd = ::open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::unique_ptr<ZipArchive> sources[] = {
      ZipArchive::OpenFile(Wide(path_), ""),
      ZipArchive::OpenMemory(bytes_.data(), bytes_.size(), ""),
      ZipArchive::OpenFileHandle(fd, ""),
  };
  for (auto& zip : sources) {
    ASSERT_TRUE(zip);
    EXPECT_EQ(ZipArchive::lastResult, ui::kZipOk);
    ZipEntryInfo count;
    // Index -1 asks for the record of the whole package: its index field carries the number of
    // entries and its name is empty.
    EXPECT_EQ(zip->GetEntry(-1, &count), ui::kZipOk);
    EXPECT_EQ(count.index, 8);
    EXPECT_TRUE(count.name.empty());

    // Starts at a value that no lookup returns, so the later check for -1 proves that a failed
    // lookup writes the index too.
    int index = 99;
    ZipEntryInfo info;
    // Matching ignores case, but the record reports the name as stored. Backslashes are not turned
    // into slashes, so the second lookup fails.
    EXPECT_EQ(ui::FindResourceZipEntry(zip.get(), L"resources/LANG/EN.INI", &index, &info),
              ui::kZipOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(info.name, L"resources/lang/en.ini");
    EXPECT_EQ(info.uncompressed_size, 25);
    EXPECT_EQ(ui::FindResourceZipEntry(zip.get(), L"resources\\lang\\en.ini", &index, &info),
              ui::kZipNotFound);
    EXPECT_EQ(ZipArchive::lastResult, ui::kZipNotFound);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(info.index, -1);

    int result = -1;
    EXPECT_EQ(ReadWhole(*zip, L"resources/lang/en.ini", &result), "STRING_CONFIRM = CONFIRM\n");
    EXPECT_EQ(result, ui::kZipOk);
    EXPECT_EQ(ReadWhole(*zip, L"resources/big.bin", &result), Pattern(300000));
    EXPECT_EQ(ReadWhole(*zip, L"resources/deflated.bin", &result), Pattern(200000));
    EXPECT_EQ(result, ui::kZipOk);
    // An empty entry is empty data, not a failure.
    EXPECT_EQ(ReadWhole(*zip, L"resources/empty.txt", &result), "");
    EXPECT_EQ(result, ui::kZipOk);
  }
  ::close(fd);
  // A null archive is answered with a code, and both output pointers may be null.
  EXPECT_EQ(ui::FindResourceZipEntry(nullptr, L"resources/lang/en.ini", nullptr, nullptr),
            ui::kZipBadArguments);
}

TEST_F(ZipArchiveTest, ChunkedExtractionContinuesWithTheSameIndex) {
  auto zip = ZipArchive::OpenMemory(bytes_.data(), bytes_.size(), "");
  ASSERT_TRUE(zip);
  for (const wchar_t* name : {L"resources/big.bin", L"resources/deflated.bin"}) {
    int index = -1;
    ZipEntryInfo info;
    ASSERT_EQ(zip->FindEntry(name, &index, &info), ui::kZipOk);
    const std::string expected = Pattern(static_cast<std::size_t>(info.uncompressed_size));
    std::string exact(expected.size(), '\0');
    // A buffer of exactly the entry's size already counts as reaching the end, so the result is
    // kZipOk and not kZipMoreData.
    EXPECT_EQ(zip->Extract(index, exact.data(), exact.size()), ui::kZipOk);
    EXPECT_EQ(exact, expected);

    // The entry was just read to its end, so the next call with its index starts again at byte 0.
    // It takes 1000 bytes and reports kZipMoreData; the call after it continues at byte 1000 and
    // fills the rest.
    std::string pieces(expected.size(), '\0');
    const std::size_t first = 1000;
    EXPECT_EQ(zip->Extract(index, pieces.data(), first), ui::kZipMoreData);
    EXPECT_EQ(zip->Extract(index, pieces.data() + first, pieces.size() - first), ui::kZipOk);
    EXPECT_EQ(pieces, expected);
  }
  EXPECT_EQ(zip->Extract(8, nullptr, 0), ui::kZipBadArguments);
  // -1 is valid for GetEntry, where it means the whole package, but there is nothing to extract
  // for it.
  EXPECT_EQ(zip->Extract(-1, nullptr, 0), ui::kZipBadArguments);
  ZipEntryInfo info;
  EXPECT_EQ(zip->GetEntry(8, &info), ui::kZipBadArguments);
  EXPECT_EQ(zip->GetEntry(-2, &info), ui::kZipBadArguments);
}

TEST_F(ZipArchiveTest, EncryptedEntriesNeedTheirPasswordPlainOnesIgnoreIt) {
  struct Case {
    const char* password;
    int expected;
  };
  // A null password and an empty one act alike: the archive opens, and only reading an encrypted
  // entry fails.
  for (const Case c : {Case{"pw", ui::kZipOk}, Case{"wrong", ui::kZipBadPassword},
                       Case{"", ui::kZipBadPassword}, Case{nullptr, ui::kZipBadPassword}}) {
    auto zip = ZipArchive::OpenMemory(bytes_.data(), bytes_.size(), c.password);
    ASSERT_TRUE(zip);
    int result = -1;
    const std::string secret = ReadWhole(*zip, L"resources/secret.txt", &result);
    EXPECT_EQ(result, c.expected) << (c.password ? c.password : "null");
    EXPECT_EQ(secret, c.expected == ui::kZipOk ? "hidden text" : "");
    const std::string stored = ReadWhole(*zip, L"resources/secret_stored.txt", &result);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(stored, c.expected == ui::kZipOk ? Pattern(5000) : "");
    // Decryption has to work across calls as well: the second call must pick up at byte 1234,
    // where the first one stopped.
    if (c.expected == ui::kZipOk) {
      int index = -1;
      ASSERT_EQ(zip->FindEntry(L"resources/secret_stored.txt", &index, nullptr), ui::kZipOk);
      std::string pieces(5000, '\0');
      EXPECT_EQ(zip->Extract(index, pieces.data(), 1234), ui::kZipMoreData);
      EXPECT_EQ(zip->Extract(index, pieces.data() + 1234, 5000 - 1234), ui::kZipOk);
      EXPECT_EQ(pieces, Pattern(5000));
    }
    // A plain entry read while a password is set comes back intact.
    EXPECT_EQ(ReadWhole(*zip, L"resources/deflated.bin", &result), Pattern(200000));
    EXPECT_EQ(result, ui::kZipOk);
  }
}

TEST_F(ZipArchiveTest, EntryRecordFields) {
  auto zip = ZipArchive::OpenMemory(bytes_.data(), bytes_.size(), "");
  ASSERT_TRUE(zip);
  ZipEntryInfo dir;
  ASSERT_EQ(zip->GetEntry(0, &dir), ui::kZipOk);
  EXPECT_EQ(dir.attributes, ui::kZipAttributeDirectory);

  ZipEntryInfo ut;
  ASSERT_EQ(zip->FindEntry(L"resources/ut.txt", nullptr, &ut), ui::kZipOk);
  // Times count 100-nanosecond steps from 1601. 11644473600 is the number of seconds from 1601 to
  // 1970, so the sum is 13253932800 seconds, multiplied by ten million.
  const std::uint64_t kJan2021 = (1609459200ULL + 11644473600ULL) * 10000000ULL;
  EXPECT_EQ(ut.modify_time, kJan2021);
  EXPECT_NE(ut.access_time, kJan2021);  // only the modify time was given

  // This entry has no "UT" block, so its times come from the DOS date. In 0x5221 the year bits
  // hold 41, counted from 1980, and month and day are both 1.
  ZipEntryInfo secret;
  ASSERT_EQ(zip->FindEntry(L"resources/secret.txt", nullptr, &secret), ui::kZipOk);
  // DOS date 0x5221 = 2021-01-01, time 0 = midnight, taken in UTC here.
  EXPECT_EQ(secret.modify_time, kJan2021);
  EXPECT_EQ(secret.create_time, kJan2021);
  // The record of the same index comes from the cache, unchanged.
  ZipEntryInfo again;
  ASSERT_EQ(zip->GetEntry(secret.index, &again), ui::kZipOk);
  EXPECT_EQ(again.name, secret.name);
  EXPECT_EQ(again.modify_time, secret.modify_time);
}

TEST_F(ZipArchiveTest, StoredNamesAreSanitisedAndHostsDecideAttributes) {
  const auto path = dir_.path() / "names.zip";
  // The high byte of the "made by" field names the host system, and 3 is Unix. It decides how the
  // attributes are read.
  const unsigned long kUnix = 3 << 8;
  ASSERT_TRUE(zip_fixture::Write(
      path, {
                zip_fixture::Entry("D:/x/y.png", "1"),
                zip_fixture::Entry("/abs/file", "2"),
                zip_fixture::Entry("dir/../up.txt", "3"),
                zip_fixture::Entry("D:/../x", "4"),
                zip_fixture::Entry("../up.txt", "5"),
                zip_fixture::Entry("unix_dir/", "").Attributes(0x40000000 | 0x800000).MadeBy(kUnix),
                zip_fixture::Entry("unix_ro", "").Attributes(0).MadeBy(kUnix),
                zip_fixture::Entry("dos_flags", "").Attributes(0x27),
            }));
  auto zip = ZipArchive::OpenFile(Wide(path), nullptr);
  ASSERT_TRUE(zip);
  // A drive and a leading slash are dropped first, then everything up to and including "/../". In
  // the other order "D:/../x" would end as "x" and not "../x". A "../" at the very start stays, so
  // a reported name can still begin with it.
  const std::wstring names[] = {L"x/y.png", L"abs/file", L"up.txt", L"../x", L"../up.txt"};
  for (int i = 0; i < 5; ++i) {
    ZipEntryInfo info;
    ASSERT_EQ(zip->GetEntry(i, &info), ui::kZipOk);
    EXPECT_EQ(info.name, names[i]);
  }
  // Unix hosts keep the file mode in the upper 16 bits. 0x40000000 marks a directory and 0x800000
  // is the owner's write permission, so the first entry is not read-only, while the second, with
  // no mode bits, is. The DOS value 0x27 is 1 + 2 + 4 + 0x20, the four flags expected last.
  const std::uint32_t attributes[] = {
      ui::kZipAttributeDirectory | ui::kZipAttributeArchive,
      ui::kZipAttributeReadOnly | ui::kZipAttributeArchive,
      ui::kZipAttributeReadOnly | ui::kZipAttributeHidden | ui::kZipAttributeSystem |
          ui::kZipAttributeArchive,
  };
  for (int i = 0; i < 3; ++i) {
    ZipEntryInfo info;
    // The first five entries are the name cases, so the attribute cases start at index 5.
    ASSERT_EQ(zip->GetEntry(5 + i, &info), ui::kZipOk);
    EXPECT_EQ(info.attributes, attributes[i]) << i;
  }
  // Lookups use the stored bytes, not the sanitised name.
  EXPECT_EQ(zip->FindEntry(L"dir/../UP.txt", nullptr, nullptr), ui::kZipOk);
  EXPECT_EQ(zip->FindEntry(L"up.txt", nullptr, nullptr), ui::kZipNotFound);
  EXPECT_EQ(zip->FindEntry(std::wstring(300, L'a'), nullptr, nullptr), ui::kZipNotFound);
}

TEST_F(ZipArchiveTest, OpenFailuresAndClose) {
  EXPECT_FALSE(ZipArchive::OpenFile(Wide(dir_.path() / "missing.zip"), ""));
  EXPECT_EQ(ZipArchive::lastResult, ui::kZipCannotOpen);
  EXPECT_FALSE(ZipArchive::Open(bytes_.data(), bytes_.size(), 4, ""));
  EXPECT_EQ(ZipArchive::lastResult, ui::kZipBadArguments);
  // A pipe can't be repositioned, but the directory of a package sits at its end, so reading needs
  // a source that can seek.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_FALSE(ZipArchive::OpenFileHandle(pipe_fds[0], ""));
  EXPECT_EQ(ZipArchive::lastResult, ui::kZipNoFilePosition);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  std::unique_ptr<ZipArchive> none;
  // An arbitrary mark: if Close touched lastResult for an empty pointer, the mark would be gone.
  ZipArchive::lastResult = 1234;
  ZipArchive::Close(none);  // nothing open: nothing happens
  EXPECT_EQ(ZipArchive::lastResult, 1234);
  auto zip = ZipArchive::OpenMemory(bytes_.data(), bytes_.size(), "");
  ASSERT_TRUE(zip);
  std::string part(10, '\0');
  // Ten bytes of the 300000 in big.bin leave the entry half read, so Close has to end that read as
  // well. It also resets the caller's pointer.
  EXPECT_EQ(zip->Extract(2, part.data(), part.size()), ui::kZipMoreData);
  ZipArchive::Close(zip);  // with an entry still open
  EXPECT_FALSE(zip);
  EXPECT_EQ(ZipArchive::lastResult, ui::kZipOk);
}

TEST_F(ZipArchiveTest, DamagedArchivesGiveCodesNotCrashes) {
  // Truncated archives, random bytes and a directory record pointing outside are refused at
  // open.
  std::vector<std::string> unreadable = {bytes_.substr(0, bytes_.size() / 2),
                                         bytes_.substr(0, bytes_.size() - 10), std::string(),
                                         std::string(22, '\0')};
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  unreadable.push_back(noise);
  std::string outside = bytes_;
  // Finds the end record by its signature, searching from the back. Bytes 16 to 19 hold the
  // directory offset, low byte first, so 0x7F in byte 19 alone puts it beyond two billion.
  const std::size_t eocd = outside.rfind("PK\x05\x06");
  ASSERT_NE(eocd, std::string::npos);
  outside[eocd + 16] = '\xFF';  // central directory offset far beyond the end
  outside[eocd + 19] = '\x7F';
  unreadable.push_back(outside);
  for (const std::string& bytes : unreadable) {
    EXPECT_FALSE(ZipArchive::OpenMemory(bytes.data(), bytes.size(), ""));
    EXPECT_EQ(ZipArchive::lastResult, ui::kZipCannotOpen);
  }

  // A flipped byte of stored data is caught by the checksum.
  std::string flipped = bytes_;
  const std::string big = Pattern(300000);
  // big.bin is stored uncompressed, so its first 64 bytes can be found in the package as they are.
  // Byte 1000 after them is still entry data: the headers stay intact, the archive opens, and only
  // the read fails.
  const std::size_t data_at = flipped.find(big.substr(0, 64));
  ASSERT_NE(data_at, std::string::npos);
  flipped[data_at + 1000] ^= 0x01;
  auto zip = ZipArchive::OpenMemory(flipped.data(), flipped.size(), "");
  ASSERT_TRUE(zip);
  int result = -1;
  EXPECT_EQ(ReadWhole(*zip, L"resources/big.bin", &result), "");
  EXPECT_EQ(result, ui::kZipExtractFailed);

  // Declared sizes that lie: too small fails the checksum, too large is refused before
  // anything is allocated for it.
  const auto path = dir_.path() / "lies.zip";
  ASSERT_TRUE(zip_fixture::Write(
      path, {zip_fixture::Entry("short", "0123456789").DeclareSize(5),
             zip_fixture::Entry("huge", "x").DeclareSize(3UL * 1024 * 1024 * 1024)}));
  auto lies = ZipArchive::OpenFile(Wide(path), "");
  ASSERT_TRUE(lies);
  EXPECT_EQ(ReadWhole(*lies, L"short", &result), "");
  EXPECT_EQ(result, ui::kZipExtractFailed);
  // The lookup itself already reports the size, so a caller learns of it before preparing a
  // buffer.
  ZipEntryInfo info;
  EXPECT_EQ(lies->FindEntry(L"huge", nullptr, &info), ui::kZipEntryTooLarge);
  EXPECT_EQ(ReadWhole(*lies, L"huge", &result), "");
  EXPECT_EQ(result, ui::kZipEntryTooLarge);
}

TEST_F(ZipArchiveTest, MutatedArchivesNeverCrash) {
  // Random bytes overwritten anywhere in the package: each read ends in a code or in the entry's
  // true bytes, never in a crash, a read outside the block (the suite runs under
  // AddressSanitizer) or damaged data reported as success.
  std::mt19937 random(99);
  // A small package makes random edits hit headers and directory records often, not just entry
  // data.
  const auto small_path = dir_.path() / "small.zip";
  ASSERT_TRUE(
      zip_fixture::Write(small_path, {zip_fixture::Entry("a.txt", "plain text"),
                                      zip_fixture::Entry("b.bin", Pattern(3000)).Stored(),
                                      zip_fixture::Entry("c.txt", "secret").Password("pw")}));
  const std::string original = zip_fixture::ReadAll(small_path);
  const std::map<std::wstring, std::string> contents = {
      {L"a.txt", "plain text"}, {L"b.bin", Pattern(3000)}, {L"c.txt", "secret"}};
  for (int round = 0; round < 1000; ++round) {
    std::string bytes = original;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) bytes[random() % bytes.size()] = static_cast<char>(random());
    // The archive is declared after the bytes it reads, so it is destroyed before them at the end
    // of each round.
    auto zip = ZipArchive::OpenMemory(bytes.data(), bytes.size(), "pw");
    if (!zip) continue;
    for (int i = -1; i < zip->GetEntryCount(); ++i) {
      ZipEntryInfo info;
      // GetEntry comes first in the condition so that the whole-package record at -1 is read too
      // before it is skipped.
      if (zip->GetEntry(i, &info) != ui::kZipOk || i < 0) continue;
      // The size comes from a possibly damaged record, so the buffer is allocated only once
      // GetEntry has accepted that record.
      std::string data(static_cast<std::size_t>(info.uncompressed_size), '\0');
      if (zip->Extract(i, data.data(), data.size()) != ui::kZipOk) continue;
      const auto expected = contents.find(info.name);
      // An edit may have changed the stored name itself; such an entry has no known contents and
      // is not compared.
      if (expected != contents.end()) {
        EXPECT_EQ(data, expected->second) << round;
      }
    }
  }
}

}  // namespace
