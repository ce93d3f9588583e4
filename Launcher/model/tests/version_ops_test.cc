/*
 * Drives LauncherModel's version operations against real files: pruning pre-download folders,
 * judging whether a pre-download is finished or under way, and loading the launcher's and the
 * game's versions. Each test lays out files, sets the model's fields, calls an operation, and then
 * checks the fields, the return value or the disk. Steps within a test build on the files and
 * fields left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "base/strings/string_util.h"
#include "model_fixture.h"

namespace {

using VersionOpsTest = LauncherFolderTest;

// With 10077_0_5 installed, the equal and the older folder go, and so does 10077_9_4 despite its
// higher middle part. The result 2 counts the names still listed, not the folders deleted.
TEST_F(VersionOpsTest, PrunePreDownloadsExample) {
  const char* folders[] = {"10077_0_4", "10077_0_5", "10077_9_4", "10077_0_6", "10078_0_0", "temp"};
  for (const char* name : folders) Write(std::string("update/predownload/") + name + "/f", "x");
  LauncherModel model;
  ASSERT_EQ(ListSubdirectories(std::string("./update/predownload"), model.preDownloadDirs), 6);
  model.localGameVersion = "10077_0_5";
  EXPECT_EQ(model.PrunePreDownloads(), 2);
  EXPECT_EQ(model.preDownloadDirs, (std::list<std::string>{"10077_0_6", "10078_0_0"}));
  EXPECT_FALSE(IsDirectory(std::string("update/predownload/10077_0_4")));
  EXPECT_FALSE(IsDirectory(std::string("update/predownload/10077_0_5")));
  EXPECT_FALSE(IsDirectory(std::string("update/predownload/10077_9_4")));
  EXPECT_TRUE(IsDirectory(std::string("update/predownload/10077_0_6")));
  EXPECT_TRUE(IsDirectory(std::string("update/predownload/temp"))) << "dropped, not deleted";
}

TEST_F(VersionOpsTest, PruneNeverDeletesOutsideTheRoot) {
  Write("precious/keep.txt", "x");
  Write("update/predownload/1_0_0/f", "x");
  LauncherModel model;
  model.localGameVersion = "5_0_0";
  // From update/predownload the first name climbs back to "precious", and the second splits at its
  // underscores into three parts like a version. Only the plain 1_0_0, older than 5_0_0, may be
  // deleted; all three leave the list.
  model.preDownloadDirs = {"1_0_0/../../../precious", "../../precious_1_2", "1_0_0"};
  EXPECT_EQ(model.PrunePreDownloads(), 0);
  EXPECT_TRUE(CanOpenForReading(std::string("precious/keep.txt")));
  EXPECT_FALSE(IsDirectory(std::string("update/predownload/1_0_0")));

  LauncherModel noVersion;
  noVersion.preDownloadDirs = {"1_0_0"};
  EXPECT_EQ(noVersion.PrunePreDownloads(), -1);
  noVersion.localGameVersion = "1_0";
  EXPECT_EQ(noVersion.PrunePreDownloads(), -2);
  // An empty list gives 0 even without an installed version; the negative results above need at
  // least one listed folder.
  LauncherModel empty;
  EXPECT_EQ(empty.PrunePreDownloads(), 0);
}

TEST_F(VersionOpsTest, PreDownloadCompletionAndProgress) {
  LauncherModel model;
  // The result is -1 without a pre-download version, 1 while any condition is unmet, and 0 once
  // the folder is listed and its map carries the same version.
  EXPECT_EQ(model.CheckPreDownloadComplete(), -1);
  model.preDownloadVersion = "10077_0_6";
  EXPECT_EQ(model.CheckPreDownloadComplete(), 1) << "not listed";
  model.preDownloadDirs = {"10077_0_6"};
  EXPECT_EQ(model.CheckPreDownloadComplete(), 1) << "no map";
  Write("update/predownload/10077_0_6/predownload_version_map.txt",
        R"({"version": {"md5": "10077_0_7"}})");
  EXPECT_EQ(model.CheckPreDownloadComplete(), 1) << "another version";
  Write("update/predownload/10077_0_6/predownload_version_map.txt",
        R"({"version": {"md5": "10077_0_6"}})");
  EXPECT_EQ(model.CheckPreDownloadComplete(), 0);

  EXPECT_FALSE(model.IsPreDownloadInProgress());
  Write("update/predownload/10077_0_6/tmp_predownload_version_map.txt", "{}");
  EXPECT_TRUE(model.IsPreDownloadInProgress());
  // This name leads to the very folder that holds both files, so the refusal must come from the
  // version's text and not from a missing file.
  model.preDownloadVersion = "../predownload/10077_0_6";
  EXPECT_FALSE(model.IsPreDownloadInProgress());
  EXPECT_EQ(model.CheckPreDownloadComplete(), 1);
}

TEST_F(VersionOpsTest, GameAndLauncherVersions) {
  LauncherModel model;
  model.settings.gamePath = Utf8ToWide(dir() + "game/");
  model.LoadLauncherVersion();
  EXPECT_EQ(model.launcherVersion, "1.0.0");
  Write("launcher_version_map.txt", R"({"version": "1.0.7", "list": null})");
  model.LoadLauncherVersion();
  EXPECT_EQ(model.launcherVersion, "1.0.7");
  // The previous load left 1.0.7 in the field; ReadVersionString puts the default in first, so an
  // unusable file does not keep the old value.
  Write("launcher_version_map.txt", R"({"version": 5, "list": null})");
  model.LoadLauncherVersion();
  EXPECT_EQ(model.launcherVersion, "1.0.0") << "a numeric version keeps the default";

  model.LoadGameVersion();
  EXPECT_EQ(model.localGameVersion, "");
  EXPECT_EQ(model.displayGameVersion, "");
  EXPECT_FALSE(model.LoadLocalGameMap());
  Write(
      "game/version_map.txt",
      R"({"version": "10077_5_3", "list": {"DRUV.exe": {"md5": "0123456789abcdef0123456789abcdef", "size": 9}}})");
  model.LoadGameVersion();
  EXPECT_EQ(model.localGameVersion, "10077_5_3");
  // Loading sets the target to the installed version too, so no new target is reported until the
  // two differ.
  EXPECT_EQ(model.targetGameVersion, "10077_5_3");
  EXPECT_EQ(model.displayGameVersion, "1.0.77.3.5");
  EXPECT_FALSE(model.HasNewTargetVersion());
  model.targetGameVersion = "10077_5_4";
  EXPECT_TRUE(model.HasNewTargetVersion());
  ASSERT_TRUE(model.LoadLocalGameMap());
  EXPECT_EQ(model.versionMaps["_local_game_version_"].count("DRUV.exe"), 1u);

  EXPECT_FALSE(model.HasUnfinishedUpdate());
  // The presence of this file marks the update as unfinished, even though its map is empty.
  Write("game/tmp_version_map.txt", "{}");
  EXPECT_TRUE(model.HasUnfinishedUpdate());

  model.versionMaps["slot"] = {{"a", {}}};
  EXPECT_TRUE(model.ResetVersionMapSlot("slot").empty());
}

}  // namespace
