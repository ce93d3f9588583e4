// What "make_version" lists of a launcher folder laid out as the install lays it out: every
// program the launcher starts goes with it, so a self-update never leaves an old guard or bridge
// beside a new launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Launcher/model/version_map.h"
#include "Launcher/util/md5.h"
#include "testing/temp_dir.h"
#include "update/release/release_commands.h"

namespace {

TEST(ReleaseFilesTest, TheLauncherMapListsEveryProgramTheLauncherStarts) {
  testing_support::ScopedTempDir dir;
  const char* const shipped[] = {"launcher",      "qm-game-guard", "qm-game-bridge.exe",
                                 "resources.zip", "LomaN.ttf",     "cef/libcef.so"};
  for (const char* name : shipped) {
    const std::filesystem::path path = dir.path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "bytes of " << name;
  }
  ASSERT_EQ(MakeVersionMapIn(dir.path().string(), L"1.0.1"), 0);
  VersionMap map;
  std::string error;
  ASSERT_TRUE(ReadVersionMapFile((dir.path() / "launcher_version_map.txt").string(), map, error))
      << error;
  for (const char* name : shipped) {
    ASSERT_EQ(map.count(name), 1u) << name;
    EXPECT_EQ(map[name].md5, Md5Hex(std::string("bytes of ") + name)) << name;
  }
  EXPECT_EQ(map.size(), std::size(shipped));
}

}  // namespace
