#include "update/download/resume_record.h"

#include <gtest/gtest.h>

#include "Launcher/util/file_util.h"
#include "Launcher/util/md5.h"
#include "base/logging.h"
#include "testing/temp_dir.h"

namespace {

constexpr int64_t kPart = 100;
const std::string kMd5 = "0123456789abcdef0123456789abcdef";

class ResumeRecordTest : public ::testing::Test {
 protected:
  std::string File() { return dir_.dir() + "game/a.bin"; }
  void Write(const std::string& record) {
    MakeDirs(dir_.dir() + "game");
    WriteStringToFile(File(), "partial");
    WriteStringToFile(ResumeRecordPath(File()), record);
  }
  testing_support::ScopedTempDir dir_;
};

TEST_F(ResumeRecordTest, SavedRecordLoadsBack) {
  PartList parts = {{0, 40, 99}, {2, 200, 249}};
  MakeDirs(dir_.dir() + "game");
  WriteStringToFile(File(), "partial");
  ASSERT_TRUE(SaveResumeRecord(File(), kMd5, parts));
  std::string text;
  ASSERT_TRUE(ReadFileToString(ResumeRecordPath(File()), text));
  EXPECT_NE(text.find("\"infoList\""), std::string::npos);
  PartList loaded;
  ASSERT_TRUE(LoadResumeRecord(File(), kMd5, 250, kPart, loaded));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].index, 2);
  EXPECT_EQ(loaded[1].begin, 200);
  EXPECT_EQ(loaded[1].end, 249);
  EXPECT_TRUE(ResumeFileMatches(File(), kMd5));
}

// Records that cannot be trusted are dropped with their partial file; records that are not JSON
// are left alone (a fresh split replaces them); only well-formed ranges of this file survive.
TEST_F(ResumeRecordTest, RecordTable) {
  struct Case {
    const char* name;
    std::string record;
    bool loads;
    size_t ranges;
    bool fileKept;
  };
  auto rec = [](const std::string& md5, const std::string& list) {
    return "{\"md5\":\"" + md5 + "\",\"infoList\":[" + list + "]}";
  };
  const std::vector<Case> cases = {
      {"valid", rec(kMd5, R"({"index":0,"begin":10,"end":99},{"index":1,"begin":100,"end":149})"),
       true, 2, true},
      {"one complete range skipped",
       rec(kMd5, R"({"index":0,"begin":0,"end":99},{"index":1,"begin":150,"end":149})"), true, 1,
       true},
      {"other md5", rec("ffffffffffffffffffffffffffffffff", R"({"index":0,"begin":0,"end":99})"),
       false, 0, false},
      {"all complete", rec(kMd5, R"({"index":0,"begin":100,"end":99})"), false, 0, false},
      {"not json", "{\"md5\":", false, 0, true},
      {"no list", "{\"md5\":\"" + kMd5 + "\"}", false, 0, false},
      {"end past the file", rec(kMd5, R"({"index":1,"begin":100,"end":400})"), false, 0, false},
      {"negative begin", rec(kMd5, R"({"index":0,"begin":-5,"end":99})"), false, 0, false},
      {"begin in another part", rec(kMd5, R"({"index":1,"begin":20,"end":149})"), false, 0, false},
      {"duplicate index",
       rec(kMd5, R"({"index":0,"begin":0,"end":99},{"index":0,"begin":50,"end":99})"), false, 0,
       false},
      {"index out of range", rec(kMd5, R"({"index":7,"begin":700,"end":749})"), false, 0, false},
      {"text value", rec(kMd5, R"({"index":0,"begin":"0","end":99})"), false, 0, false},
      {"huge value", rec(kMd5, R"({"index":0,"begin":4294967296,"end":99})"), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.record);
    PartList ranges;
    bool present = false;
    EXPECT_EQ(LoadResumeRecord(File(), kMd5, 150, kPart, ranges, &present), c.loads);
    EXPECT_TRUE(present) << "a record that is there is reported, so its stale copy is deleted";
    EXPECT_EQ(ranges.size(), c.ranges);
    EXPECT_EQ(CanOpenForReading(File()), c.fileKept);
    // A record that is not JSON stays; every other rejected record is removed.
    EXPECT_EQ(CanOpenForReading(ResumeRecordPath(File())), c.loads || c.fileKept);
  }
}

// A record that is damaged (cut short, garbage) or names parts that cannot be is told in one line;
// one of another file (a new version's) or one that holds is the normal case and says nothing.
TEST_F(ResumeRecordTest, DamagedRecordsAreToldOnce) {
  const struct {
    const char* name;
    std::string record;
    size_t lines;
  } cases[] = {
      {"truncated", "{\"md5\":\"" + kMd5 + "\",\"infoList\":[{\"index\":0,", 1},
      {"garbage", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16), 1},
      {"lying", "{\"md5\":\"" + kMd5 + "\",\"infoList\":[{\"index\":1,\"begin\":100,\"end\":400}]}",
       1},
      {"other file", R"({"md5":"ffffffffffffffffffffffffffffffff","infoList":[]})", 0},
      {"sound", "{\"md5\":\"" + kMd5 + "\",\"infoList\":[{\"index\":1,\"begin\":120,\"end\":149}]}",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.record);
    std::vector<std::string> lines;
    base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
      if (line.find(ResumeRecordPath(File())) != std::string::npos) lines.push_back(line);
    });
    PartList ranges;
    LoadResumeRecord(File(), kMd5, 150, kPart, ranges);
    base::SetLogSinkForTesting({});
    EXPECT_EQ(lines.size(), c.lines) << ::testing::PrintToString(lines);
  }
}

// Only a record that does not exist at all is reported absent.
TEST_F(ResumeRecordTest, MissingRecordIsReportedAbsent) {
  MakeDirs(dir_.dir() + "game");
  PartList ranges;
  bool present = true;
  EXPECT_FALSE(LoadResumeRecord(File(), kMd5, 150, kPart, ranges, &present));
  EXPECT_FALSE(present);
}

// A crash after the last byte but before the record's removal leaves a finished file: it is kept.
TEST_F(ResumeRecordTest, FinishedFileOutlivesItsStaleRecord) {
  std::string content(150, 'x');
  std::string md5 = Md5Hex(content);
  MakeDirs(dir_.dir() + "game");
  WriteStringToFile(File(), content);
  WriteStringToFile(ResumeRecordPath(File()),
                    "{\"md5\":\"" + md5 +
                        "\",\"infoList\":[{\"index\":0,\"begin\":100,\"end\":99},"
                        "{\"index\":1,\"begin\":150,\"end\":149}]}");
  PartList ranges;
  EXPECT_FALSE(LoadResumeRecord(File(), md5, 150, kPart, ranges));
  std::string text;
  ASSERT_TRUE(ReadFileToString(File(), text));
  EXPECT_EQ(text, content);
  EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(File())));
}

TEST_F(ResumeRecordTest, MatchesNeverDeletes) {
  Write(R"({"md5":"ffffffffffffffffffffffffffffffff","infoList":[]})");
  EXPECT_FALSE(ResumeFileMatches(File(), kMd5));
  EXPECT_TRUE(ResumeFileMatches(File(), "ffffffffffffffffffffffffffffffff"));
  EXPECT_TRUE(CanOpenForReading(File()));
  EXPECT_TRUE(CanOpenForReading(ResumeRecordPath(File())));
  EXPECT_FALSE(ResumeFileMatches(dir_.dir() + "missing", kMd5));
}

TEST(PartMathTest, PartBoundaries) {
  constexpr int64_t k32 = 32 * 1024 * 1024;
  EXPECT_EQ(PartCount(k32, k32), 1);
  EXPECT_EQ(PartCount(k32 + 1, k32), 2);
  EXPECT_EQ(PartCount(2 * k32, k32), 2);
  EXPECT_EQ(PartEnd(1, k32 + 1, k32), k32);
  EXPECT_EQ(PartEnd(0, 5, k32), 4);
  // Files of 2 GiB and more are fine: offsets are 64-bit.
  EXPECT_EQ(PartEnd(100, int64_t{5} << 32, k32), 101 * k32 - 1);
}

}  // namespace
