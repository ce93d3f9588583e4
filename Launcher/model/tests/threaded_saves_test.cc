// The UI thread and the worker both save "Log.json"; saves must come out whole and in some order,
// never interleaved.
#include <gtest/gtest.h>

#include <thread>

#include "Launcher/model/download_log.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/udid.h"
#include "model_fixture.h"

namespace {

using ThreadedSavesTest = LauncherFolderTest;

TEST_F(ThreadedSavesTest, ConcurrentDownloadLogSavesLeaveAWholeFile) {
  LauncherModel model;
  model.downloadLog.downloadVersion = std::string(100000, 'v');  // long enough to overlap
  auto saver = [&model] {
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(model.SaveDownloadLog());
  };
  std::thread worker(saver);
  saver();
  worker.join();

  std::string text = Read("save/Log.json");
  Json::Value root;
  std::string errors;
  ASSERT_TRUE(ParseJson(text, root, errors)) << errors;
  DownloadLog read;
  ASSERT_TRUE(DownloadLogFromJson(root, read));
  EXPECT_EQ(read.downloadVersion, model.downloadLog.downloadVersion);
}

TEST(ThreadedUdidTest, FirstCallsFromTwoThreadsAgree) {
  std::string a, b;
  std::thread other([&a] { a = GetUdid(); });
  b = GetUdid();
  other.join();
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());
}

}  // namespace
