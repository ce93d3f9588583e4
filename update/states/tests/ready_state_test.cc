// The ready state: its intervals, its periodic jobs on the machine's clock, the check chain that
// announces a new game version, the restart prompt and the game start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/md5.h"
#include "update/download/downloader.h"
#include "update/states/enter_game_state.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

// Milliseconds in a minute. The fake clock counts milliseconds, so 31 * kMinute is a tick count of
// 1860000.
constexpr uint32_t kMinute = 60000;

// Every test gets its own StateRun, while the servers, window and threads belong to the one
// StateEnvironment of the process. The usual path is EnterReady, then TickAt with rising uptimes,
// then a look at the server's request log or at the messages the recorder kept.
class ReadyStateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }

  StateEnvironment& env() { return StateEnvironment::Get(); }

  // Enters the ready state at |uptimeMs| with the old game installed (or none).
  void EnterReady(uint32_t uptimeMs, bool installed, bool wrapped = true) {
    ContentOptions options;
    options.wrappedMaps = wrapped;
    ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), options));
    if (installed) {
      ASSERT_TRUE(InstallGame(run_.gameDir(), 1, true));
    }
    // The clock is set before the state is entered, so a tick count read during entry is already
    // |uptimeMs| and not the machine's real uptime.
    UseFakeStateClock(true);
    SetFakeStateClock(uptimeMs);
    run_.OnWorker([] {
      LauncherModel& model = LauncherModel::Instance();
      model.LoadGameVersion();
      model.SetState(std::make_unique<EnterGameState>());
      return 0;
    });
    // Requests made up to here are forgotten, so the counts in ChainRuns start from zero after
    // entry.
    env().servers().ClearRequests();
  }
  // One tick at |uptimeMs|.
  void TickAt(uint32_t uptimeMs) {
    SetFakeStateClock(uptimeMs);
    // The condition is true at once and the limit is 1, so this is exactly one state Update and
    // one downloader Poll. A job that needs several ticks would not finish here.
    run_.TickUntil([] { return true; }, 1);
  }
  // Requests for the chain's first step, waiting until `awaited` are logged: the server logs a
  // request after it has answered.
  size_t ChainRuns(size_t awaited) {
    return env().servers().WaitForRequestsFor("/pre_download", awaited).size();
  }

  StateRun run_;
};

// A setting from 1 to 99 is taken as minutes; 0, negative values and 100 fall back to 8 hours, 12
// hours and 31 minutes. The chain interval follows the update setting plus one minute: update 5
// gives 300000 ms for the recheck and 360000 ms for the chain, and the row {99, 1} gives 60000 and
// 120000.
TEST_F(ReadyStateTest, IntervalsComeFromTheSettingsWhenOneTo99Minutes) {
  struct Case {
    int32_t refresh, update;
    int refreshMs, recheckMs, chainMs;
  };
  const Case cases[] = {
      {0, 0, 28800000, 43200000, 1860000},     {-1, -1, 28800000, 43200000, 1860000},
      {100, 100, 28800000, 43200000, 1860000}, {5, 5, 300000, 300000, 360000},
      {99, 1, 5940000, 60000, 120000},
  };
  for (const Case& c : cases) {
    // The state is entered by hand and never handed to SetState, so it does not become the model's
    // current state and ends with the lambda. The gate settings must be in the model before
    // OnEnter.
    const auto intervals = run_.OnWorker([c] {
      LauncherModel& model = LauncherModel::Instance();
      model.gateConfig.RefreshInterval = c.refresh;
      model.gateConfig.UpdateInterval = c.update;
      EnterGameState state;
      state.OnEnter(nullptr);
      return std::vector<int>{state.refreshInterval(), state.recheckInterval(),
                              state.preDownloadCheckInterval()};
    });
    EXPECT_EQ(intervals, (std::vector<int>{c.refreshMs, c.recheckMs, c.chainMs}))
        << c.refresh << " " << c.update;
  }
}

// StateRun sets the last chain tick to 0, so at 120 minutes the 31 minute interval has long passed
// and the first tick after entry already runs the chain.
TEST_F(ReadyStateTest, AfterTwoHoursUptimeTheChainRunsAtOnceAndAnnouncesTheUpdate) {
  for (bool wrapped : {true, false}) {
    SCOPED_TRACE(wrapped ? "wrapped map" : "flat map");
    env().recorder().Clear();
    EnterReady(120 * kMinute, true, wrapped);
    TickAt(120 * kMinute);
    EXPECT_EQ(ChainRuns(1u), 1u);
    // Messages are recorded on the UI thread, so its queue has to drain before the recorder is
    // asked.
    run_.SyncUi();
    // Either map shape announces its version.
    EXPECT_TRUE(env().recorder().Received(kMsgGameUpdateAvailable));
    EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().targetGameVersion; }),
              kNewGameVersion);
    // The state leaves before its game folder is deleted, and the next round enters a new state
    // over a fresh installation.
    run_.OnWorker([] {
      LauncherModel::Instance().SetState(nullptr);
      return 0;
    });
    fs::remove_all(run_.gameDir());
  }
}

// The interval counts from tick 0, not from entry: entered at 10 minutes, the chain is due at 31
// and not at 41. After that run the next is due at 31 + 31 = 62 minutes, so the tick at 40 adds
// nothing.
TEST_F(ReadyStateTest, TenMinutesAfterBootTheChainWaitsUntil31Minutes) {
  EnterReady(10 * kMinute, true);
  TickAt(10 * kMinute);
  TickAt(30 * kMinute);
  EXPECT_EQ(ChainRuns(0u), 0u);
  TickAt(31 * kMinute);
  EXPECT_EQ(ChainRuns(1u), 1u);
  TickAt(40 * kMinute);
  EXPECT_EQ(ChainRuns(1u), 1u);
  TickAt(62 * kMinute);
  EXPECT_EQ(ChainRuns(2u), 2u);
}

// The ticks at 120, 200 and 400 minutes lie more than 31 minutes apart, so the interval would
// allow a run at each of them. Only the missing installation holds the chain back.
TEST_F(ReadyStateTest, WithoutALocalVersionTheChainNeverRuns) {
  EnterReady(120 * kMinute, false);
  for (uint32_t at : {120u, 200u, 400u}) TickAt(at * kMinute);
  EXPECT_EQ(ChainRuns(0u), 0u);
}

TEST_F(ReadyStateTest, RefreshAndRecheckFollowTheirIntervals) {
  // No game is installed, which keeps the update chain out of this test.
  EnterReady(60 * kMinute, false);
  TickAt(60 * kMinute);
  run_.SyncUi();
  EXPECT_FALSE(env().recorder().Received(kMsgPeriodicRefresh));
  // Eight hours is the default refresh interval. It is measured from the last tick of 0 that
  // StateRun sets, so the refresh is due here although the state was entered only seven hours ago.
  TickAt(8 * 60 * kMinute);
  run_.SyncUi();
  EXPECT_TRUE(env().recorder().Received(kMsgPeriodicRefresh));
  // Twelve hours after entry the launcher check starts again.
  TickAt(12 * 60 * kMinute + 60 * kMinute);
  run_.SyncUi();
  EXPECT_EQ(run_.CurrentType(), kPrepareState);
}

// The rows cover an optional restart declined with 0, the same restart accepted with 1, and a
// forced restart, which exits even though the scripted answer is 0.
TEST_F(ReadyStateTest, RestartPromptBlocksTheLaunchAndItsAnswerDecidesTheExit) {
  struct Case {
    bool force;
    int answer;
    bool exits;
  };
  for (const Case& c : {Case{false, 0, false}, Case{false, 1, true}, Case{true, 0, true}}) {
    env().recorder().Clear();
    // Scripted after Clear, which empties the answers too, and before the state is entered,
    // because the recorder takes the answer at the moment the box is shown.
    env().recorder().ScriptAnswers({c.answer});
    ASSERT_TRUE(InstallGame(run_.gameDir(), 2, true));
    run_.OnWorker([c] {
      LauncherModel& model = LauncherModel::Instance();
      model.launcherExeUpdated = true;
      model.askLauncherRestart = true;
      model.forceUpdateLauncher = c.force;
      // The game start is requested on purpose: without it, the missing hide message below would
      // not show that the prompt held the start back.
      model.enterGameAfterCheck.store(true);
      model.SetState(std::make_unique<EnterGameState>());
      return 0;
    });
    // Lets the dialog, its posted answer and the exit message that the answer may send all run
    // before the recorder is read.
    run_.SyncUi();
    const auto dialogs = env().recorder().Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].box.content.value, L"STRING_UPDATE_LAUNCHER");
    // A forced update offers no second choice, so the text of button1 is empty exactly in that
    // case.
    EXPECT_EQ(dialogs[0].box.button1.value.empty(), c.force);
    EXPECT_EQ(env().recorder().Received(kMsgExitLauncher), c.exits);
    EXPECT_FALSE(env().recorder().Received(kMsgHideToTray));  // no game start on this entry
    run_.OnWorker([] {
      LauncherModel::Instance().SetState(nullptr);
      return 0;
    });
  }
}

TEST_F(ReadyStateTest, TheGameStartsWithTheMd5OfItsMapAndGetsTheHandOverFiles) {
  ASSERT_TRUE(InstallGame(run_.gameDir(), 2, true));
  ASSERT_TRUE(WriteFile(run_.launcherDir() / "save" / "gid.txt", "gid-1"));
  const fs::path log = run_.launcherDir() / "game.log";
  // Under a runner the game starts through the launcher's guard, as the launcher ships it.
  SetGameGuardForTesting(QM_BINARY_DIR "/Launcher/game/qm-game-guard");
  setenv("QLM_GAME_RUNNER", QM_BINARY_DIR "/Launcher/game/qm_fake_game", 1);
  setenv("QLM_FAKE_GAME_LOG", log.c_str(), 1);
  setenv("QLM_FAKE_GAME_EXIT_AFTER_MS", "100", 1);
  run_.OnWorker([] {
    LauncherModel& model = LauncherModel::Instance();
    model.LoadGameVersion();
    model.enterGameAfterCheck.store(true);
    model.SetState(std::make_unique<EnterGameState>());
    return 0;
  });
  // OnWorker returns only after the entry has run, and no tick follows, so the game start has had
  // its environment. Removing the runner keeps it from reaching later tests.
  unsetenv("QLM_GAME_RUNNER");
  const std::string md5 = Md5Of(ReadFile(run_.gameDir() / "version_map.txt"));
  bool started = false;
  // The fake game is another process and writes its log in its own time, so the log is polled for
  // up to 500 * 10 ms. The map's MD5 must stand at the end of a line, after a space.
  for (int i = 0; i < 500 && !started; ++i) {
    started = ReadFile(log).find(" " + md5 + "\n") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started) << ReadFile(log);
  EXPECT_EQ(ReadFile(run_.gameDir() / "save" / "gid.txt"), "gid-1");
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "save" / "gid.txt"));
  // The window hides once the guard has told the start settled.
  bool hidden = false;
  // The hide message comes through the UI thread, so each round drains the queues before looking.
  // The wait is bounded by about ten seconds.
  for (int i = 0; i < 1000 && !hidden; ++i) {
    run_.SyncUi();
    hidden = env().recorder().Received(kMsgHideToTray);
    if (!hidden) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SetGameGuardForTesting("");
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(run_.OnWorker([] { return LauncherModel::Instance().downloadLog.firstInstall; }));
}

// A pre-download on offer: the size shown uses the patch sizes where the pre-download servers
// offer patches; while the player has paused pre-downloads only the update is announced.
TEST_F(ReadyStateTest, ChainOffersThePreDownloadWithPatchSizesAndSkipsItWhenPaused) {
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "not paused");
    env().recorder().Clear();
    EnterReady(120 * kMinute, true);
    // Written after EnterReady, which lays out the content root anew. The entries of "info" are
    // themselves JSON texts held in strings, hence the escaped quotes around the address.
    const fs::path root = env().contentRoot(), pre = root / "pre";
    const std::string preUrl = env().contentUrl() + "pre/";
    ASSERT_TRUE(WriteFile(root / "pre_download",
                          R"({"info":["{\"JAPAN_pc_addr\":[\")" + preUrl + R"(\"]}"]})"));
    const FileSet next = GameFiles(2);
    ASSERT_TRUE(WriteFile(pre / "version_map.txt", VersionMapText(kNewGameVersion, next, false)));
    const std::string patch(1234, 'p');
    // The patch list names DRUV.exe alone, with a patch of 1234 bytes, so the other files have to
    // be counted in full.
    ASSERT_TRUE(WriteFile(pre / "patchs" / kOldGameVersion / "patch_list.txt",
                          VersionMapText(kNewGameVersion, {{"DRUV.exe", patch}}, true)));
    run_.OnWorker([paused] {
      LauncherModel::Instance().preDownloadPaused.store(paused);
      return 0;
    });
    TickAt(120 * kMinute);
    run_.SyncUi();
    EXPECT_TRUE(env().recorder().Received(kMsgGameUpdateAvailable));
    // The request for the pre-download map tells the two rounds apart: one when pre-downloads are
    // allowed, none when they are paused.
    EXPECT_EQ(env().servers().WaitForRequestsFor("/pre/version_map.txt", paused ? 0 : 1).size(),
              paused ? 0u : 1u);
    std::vector<RecordedMessage> pages;
    for (const RecordedMessage& m : env().recorder().Messages()) {
      if (m.id == kMsgPreDownloadPanel) pages.push_back(m);
    }
    if (!paused) {
      ASSERT_FALSE(pages.empty());
      EXPECT_EQ(pages.back().wparam, 1u);
      // DRUV.exe counts with the 1234 bytes of its patch instead of its full size; the other three
      // files have no patch and count whole.
      const uint64_t expected = patch.size() + next.at("Data/level0.bin").size() +
                                next.at("Data/whole.dat").size() +
                                next.at("Data/Sub/new_in_v2.txt").size();
      EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().preDownloadSize; }), expected);
    } else {
      EXPECT_TRUE(pages.empty());
    }
    // Later downloads still go to the game's content servers, not the pre-download ones.
    const std::string content = env().contentUrl();
    EXPECT_EQ(run_.OnWorker([] {
      Downloader::Instance().UseResourceServers();
      return Downloader::Instance().ActiveServers();
    }),
              std::vector<std::string>{content});
    // The StateRun constructor does not reset preDownloadPaused, so a value left at true would
    // carry over into later tests.
    run_.OnWorker([] {
      LauncherModel& model = LauncherModel::Instance();
      model.preDownloadPaused.store(false);
      model.SetState(nullptr);
      return 0;
    });
    fs::remove_all(run_.gameDir());
    fs::remove_all(pre);
  }
}

}  // namespace
}  // namespace states_testing
