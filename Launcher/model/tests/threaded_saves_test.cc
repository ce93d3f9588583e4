// The UI thread and the worker both save "Log.json"; saves must come out whole and in some order,
// never interleaved.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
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

// The settings window applies its copy on the UI thread while the worker builds paths from the
// game folder and reads the limits: the worker sees one published record or the next, whole.
TEST_F(ThreadedSavesTest, WorkerReadsPublishedSettingsWhileTheUiThreadAppliesThem) {
  setenv("XDG_CONFIG_HOME", (dir() + "config").c_str(), 1);
  LauncherModel model;
  model.settings.gamePath = L"/games/first";
  model.PublishSettings();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load()) {
      const std::wstring folder = model.GameFolder();
      EXPECT_TRUE(folder == L"/games/first/" || folder == L"/games/second/") << folder.size();
      const LauncherSettings seen = model.SettingsSnapshot();
      EXPECT_EQ(seen.downloadLimit, seen.gamePath == L"/games/second");
    }
  });
  for (int i = 0; i < 200; ++i) {
    LauncherSettings edited = model.settings;
    const bool second = i % 2 == 0;
    edited.gamePath = second ? L"/games/second" : L"/games/first";
    edited.downloadLimit = second;
    model.ApplySettings(edited);
  }
  done.store(true);
  worker.join();
  unsetenv("XDG_CONFIG_HOME");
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
