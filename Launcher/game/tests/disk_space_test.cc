/*
 * Checks how a shortage of disk space is found and put into words. The fixture passes
 * ConfirmDiskSpace a fake measurement and a collector for message boxes, so each test sets up file
 * systems, runs the check, then reads its verdict and the boxes in order. One test measures a real
 * temporary folder, and a table of translations covers the text of the two shortage messages.
 */
#include "Launcher/game/disk_space.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

struct FakeFileSystem {
  uint64_t freeBytes;
  uint64_t device;
};

// Places on fake file systems; a path without one cannot be measured.
class DiskSpaceTest : public ::testing::Test {
 protected:
  // True means that no listed place was found short. Boxes are only recorded and their callbacks
  // never run, so the verdict is the one given before the player answers.
  bool Check(const std::vector<DiskSpacePlace>& places) {
    return ConfirmDiskSpace(
        places, L"STRING_CANCEL", L"STRING_DOWNLOAD_CONTINUE", [](int) {},
        [this](const std::string& path, uint64_t& freeBytes, uint64_t& device) {
          ++queries_[path];
          auto it = fileSystems_.find(path);
          if (it == fileSystems_.end()) return false;
          freeBytes = it->second.freeBytes;
          device = it->second.device;
          return true;
        },
        [this](MsgBoxRequest box) { boxes_.push_back(std::move(box)); });
  }

  std::map<std::string, FakeFileSystem> fileSystems_;
  std::map<std::string, int> queries_;
  std::vector<MsgBoxRequest> boxes_;
};

// One byte under the limit is short, while exactly the limit is enough.
constexpr uint64_t kLow = kRequiredFreeBytes - 1;
constexpr uint64_t kEnough = kRequiredFreeBytes;

TEST_F(DiskSpaceTest, BothShortOnDifferentFileSystemsGiveOneBoxAboutTheGame) {
  fileSystems_ = {{"/games/q", {kLow, 1}}, {"/opt/launcher", {kLow, 2}}};
  EXPECT_FALSE(Check({{"/games/q", L"game"}, {"/opt/launcher", L"launcher"}}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].contentText, L"game");
  EXPECT_EQ(boxes_[0].button1Id, L"STRING_CANCEL");
  EXPECT_EQ(boxes_[0].button2Id, L"STRING_DOWNLOAD_CONTINUE");
  EXPECT_TRUE(static_cast<bool>(boxes_[0].onResult));
}

TEST_F(DiskSpaceTest, OneFileSystemIsCheckedOnce) {
  // Enough on the game's file system: the launcher's, the same one, is not complained about.
  fileSystems_ = {{"/home/p/game", {kEnough, 7}}, {"/home/p/launcher", {kLow, 7}}};
  // Device 7 reports two different amounts, which a real disk would not, so a second look at it
  // would show up as a box.
  EXPECT_TRUE(Check({{"/home/p/game", L"game"}, {"/home/p/launcher", L"launcher"}}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DiskSpaceTest, OnlyTheLauncherShort) {
  fileSystems_ = {{"/games/q", {kEnough, 1}}, {"/opt/launcher", {kLow, 2}}};
  EXPECT_FALSE(Check({{"/games/q", L"game"}, {"/opt/launcher", L"launcher"}}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].contentText, L"launcher");
}

TEST_F(DiskSpaceTest, UnmeasurablePlaceGetsANoticeAndTheCheckGoesOn) {
  fileSystems_ = {{"/opt/launcher", {kLow, 2}}};
  EXPECT_FALSE(Check({{"//server/share", L"game"}, {"/opt/launcher", L"launcher"}}));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].contentId, L"STRING_ERROR_INVALID_DISKSPACE");
  // The notice carries no callback, unlike the shortage question, which needs an answer.
  EXPECT_FALSE(static_cast<bool>(boxes_[0].onResult));
  EXPECT_EQ(boxes_[1].contentText, L"launcher");
}

TEST(DiskSpaceQueryTest, MissingFolderIsMeasuredWhereItWillBeMade) {
  testing_support::ScopedTempDir temp;
  uint64_t freeHere = 0, deviceHere = 0, freeBelow = 0, deviceBelow = 0;
  ASSERT_TRUE(QueryFreeSpace(temp.path().string(), freeHere, deviceHere));
  ASSERT_TRUE(QueryFreeSpace(temp.dir() + "Quellmarch Game/sub/", freeBelow, deviceBelow));
  EXPECT_EQ(deviceBelow, deviceHere);
  // Only checked to be above zero, since other programs may change the free space between the two
  // measurements.
  EXPECT_GT(freeBelow, 0u);
}

struct ShortageTextCase {
  const char* name;
  std::wstring translation;
  std::wstring update;  // drive "/data"
  std::wstring install;
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const ShortageTextCase& c, std::ostream* out) { *out << c.name; }

class ShortageTextTest : public ::testing::TestWithParam<ShortageTextCase> {};

TEST_P(ShortageTextTest, PlaceholdersAreFilledByType) {
  const ShortageTextCase& c = GetParam();
  EXPECT_EQ(UpdateShortageText(c.translation, L"/data"), c.update);
  EXPECT_EQ(InstallShortageText(c.translation), c.install);
}

// Arguments are used up in order: the update text has the drive and then the size, the install
// text only the size. In "%s%s%s%n%d|{p9}" the update gives "/data", " 4.00G" and nothing for the
// third %s; %n stays as plain text, and %d and {p9} become empty. The name of each case becomes
// part of the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortageTextTest,
    ::testing::Values(
        ShortageTextCase{"NumberedPlaceholders", L"You do not have {p2} on disk(s) {p1}.",
                         L"You do not have  4.00G on disk(s) /data.",
                         L"You do not have  on disk(s)  4.00G."},
        ShortageTextCase{"PrintfSequence", L"Not enough disk space. %ls needed.",
                         L"Not enough disk space. /data needed.",
                         L"Not enough disk space.  4.00G needed."},
        // A hostile or careless translation: more sequences than arguments, a write request.
        ShortageTextCase{"HostileTranslation", L"%s%s%s%n%d|{p9}", L"/data 4.00G%n|", L" 4.00G%n|"},
        ShortageTextCase{"Empty", L"", L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
