#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "testing/temp_dir.h"
#include "update/download/resume_record.h"
#include "update/states/download_files_state.h"
#include "update/states/tests/content_fixture.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

// One row per rule of taking a pre-downloaded file (S, stored under its MD5) over to its place in
// the update folder (T).
struct TakeCase {
  const char* name;
  bool source;          // S exists
  bool sourceComplete;  // no S.cfg beside it
  bool sourceGood;      // S has the expected bytes
  const char* target;   // "" none, "same" partial of the same content, "plain" T without record,
                        // "other" partial of other content
  bool taken;
  const char* targetAfter;  // "expected", "source-partial", "old", "none"
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const TakeCase& c, std::ostream* out) { *out << c.name; }

class TakeFromPreDownloadTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeFromPreDownloadTest, FollowsTheRule) {
  const TakeCase& c = GetParam();
  testing_support::ScopedTempDir dir;
  const fs::path pre = dir.path() / "pre", update = dir.path() / "update";
  fs::create_directories(pre);
  fs::create_directories(update);
  const std::string expected = "the finished file", md5 = Md5Of(expected);
  const std::string source = (pre / md5).string(), target = (update / "Data/a.bin").string();
  const std::string partial = "the fin";
  if (c.source) {
    ASSERT_TRUE(WriteFile(source, !c.sourceComplete ? partial : c.sourceGood ? expected : "junk"));
    if (!c.sourceComplete) {
      ASSERT_TRUE(SaveResumeRecord(source, md5, {{0, 7, 16}}));
    }
  }
  const std::string target0(c.target);
  if (!target0.empty()) {
    ASSERT_TRUE(WriteFile(target, "old"));
  }
  if (target0 == "same") {
    ASSERT_TRUE(SaveResumeRecord(target, md5, {{0, 3, 16}}));
  }
  if (target0 == "other") {
    ASSERT_TRUE(SaveResumeRecord(target, "0123456789abcdef0123456789abcdef", {{0, 3, 16}}));
  }

  EXPECT_EQ(
      DownloadFilesState::TakeFromPreDownload(pre.string(), update.string(), "Data/a.bin", md5),
      c.taken);
  const std::string after(c.targetAfter);
  if (after == "none") {
    EXPECT_FALSE(fs::exists(target));
  } else {
    const std::string bytes = after == "expected"         ? expected
                              : after == "source-partial" ? partial
                              : after == "old"            ? std::string("old")
                                                          : std::string("junk");
    EXPECT_EQ(ReadFile(target), bytes);
  }
  if (after == "source-partial") {
    EXPECT_TRUE(ResumeFileMatches(target, md5));  // the record moved with it
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TakeFromPreDownloadTest,
    ::testing::Values(
        TakeCase{"SourceMissing", false, true, true, "", false, "none"},
        TakeCase{"CompleteToEmptyPlace", true, true, true, "", true, "expected"},
        TakeCase{"CompleteButDamaged", true, true, false, "", false, "junk"},
        TakeCase{"PartialToEmptyPlace", true, false, true, "", false, "source-partial"},
        TakeCase{"CompleteOverPartialOfSameContent", true, true, true, "same", true, "expected"},
        TakeCase{"PartialBesidePartialOfSameContent", true, false, true, "same", false, "old"},
        TakeCase{"TargetWithoutRecordIsLeft", true, true, true, "plain", false, "old"},
        TakeCase{"CompleteOverOtherContent", true, true, true, "other", true, "expected"},
        TakeCase{"PartialOverOtherContent", true, false, true, "other", false, "source-partial"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace states_testing
