// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include "update/states/tests/state_harness.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "base/thread_registry.h"
#include "update/download/downloader.h"
#include "update/states/enter_game_state.h"
#include "update/states/patch_extension.h"
#include "update/states/prepare_state.h"
#include "update/states/public_address_url.h"
#include "update/states/state_clock.h"
#include "update/states/update_engine_hooks.h"

namespace states_testing {

namespace fs = std::filesystem;

namespace {

// Atomic because the test's thread sets the clock while the worker thread reads it.
std::atomic<uint32_t> g_fakeTicks{0};
uint32_t FakeTicks() { return g_fakeTicks.load(); }
std::atomic<uint32_t> g_step{0};
// fetch_add gives the value before the addition, so the step is added once more to return the new
// time. From 1000 with a step of 16, successive reads give 1016, 1032 and so on.
uint32_t SteppingTicks() { return g_fakeTicks.fetch_add(g_step.load()) + g_step.load(); }

}  // namespace

void SetFakeStateClock(uint32_t ms) { g_fakeTicks.store(ms); }
// A null source gives the state clock back to its normal one. The fake time itself is kept, so set
// it again when a test needs a certain start.
void UseFakeStateClock(bool on) { SetStateTickSourceForTesting(on ? &FakeTicks : nullptr); }
// The step is stored before the source is installed, so the first read already advances by it.
// Time goes on from the last fake value, which SetFakeStateClock can choose beforehand.
void UseSteppingStateClock(uint32_t stepMs) {
  g_step.store(stepMs);
  SetStateTickSourceForTesting(&SteppingTicks);
}

platform::LResult MainWindowRecorder::OnWindowMessage(platform::MessageId message,
                                                      platform::WParam wparam,
                                                      platform::LParam lparam) {
  // Messages arrive on the window's thread while tests read them from their own, so every access
  // to the lists takes this lock.
  std::lock_guard<std::mutex> hold(lock_);
  messages_.push_back({message, wparam, lparam});
  return 0;
}

// Shows nothing: it records the box and answers it with the next scripted answer, or with 0 once
// none are left. The answer goes to the main thread as a task, as a player's click would come
// later, so a test needs SyncUi before it can see the effect.
bool MainWindowRecorder::ShowMsgBox(platform::WindowHandle, const MsgBoxContent& box,
                                    DialogResultCallback onResult) {
  int answer = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    dialogs_.push_back({box, answer});
  }
  base::ThreadRegistry::PostTask(kMainThreadId, [onResult, answer] {
    if (onResult) onResult(answer);
  });
  return true;
}

// Always answers 0 and leaves no record, so scripted answers stay reserved for message boxes.
bool MainWindowRecorder::ShowOptionsBox(platform::WindowHandle, const OptionsBoxRequest&,
                                        DialogResultCallback onResult) {
  base::ThreadRegistry::PostTask(kMainThreadId, [onResult] {
    if (onResult) onResult(0);
  });
  return true;
}

// Replaces answers that are still waiting instead of adding to them.
void MainWindowRecorder::ScriptAnswers(std::vector<int> answers) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.assign(answers.begin(), answers.end());
}

std::vector<RecordedMessage> MainWindowRecorder::Messages() {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

std::vector<RecordedDialog> MainWindowRecorder::Dialogs() {
  std::lock_guard<std::mutex> hold(lock_);
  return dialogs_;
}

// Drops the scripted answers as well, so a test must call ScriptAnswers after this and not before.
void MainWindowRecorder::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  messages_.clear();
  dialogs_.clear();
  answers_.clear();
}

// Works on the copy that Messages returns, so the lock is not held during the loop. The values
// keep the order in which the messages came.
std::vector<int64_t> MainWindowRecorder::CheckProgress() {
  std::vector<int64_t> values;
  for (const RecordedMessage& m : Messages()) {
    if (m.id == kMsgCheckProgress) values.push_back(m.lparam);
  }
  return values;
}

bool MainWindowRecorder::Received(platform::MessageId message) {
  for (const RecordedMessage& m : Messages()) {
    if (m.id == message) return true;
  }
  return false;
}

namespace {

class StopAtTheEnd : public ::testing::Environment {
 public:
  void TearDown() override { StateEnvironment::Get().Stop(); }
};

}  // namespace

// The initializer of the static runs once, so the shutdown is registered once too. gtest owns the
// StopAtTheEnd object and calls its TearDown after the last test.
StateEnvironment& StateEnvironment::Get() {
  static StateEnvironment* environment = [] {
    ::testing::AddGlobalTestEnvironment(new StopAtTheEnd());
    return new StateEnvironment();
  }();
  return *environment;
}

// Further calls return at once while the environment runs, so the first successful call decides
// whether there are threads, whatever a later call passes.
bool StateEnvironment::Start(bool withThreads) {
  if (started_) return true;
  threaded_ = withThreads;
  // Set before the servers, the X server and the threads start, so that runtime files go to the
  // temporary folder and not to the user's own.
  setenv("XDG_RUNTIME_DIR", root_.path().c_str(), 1);
  contentRoot_ = root_.path() / "content";
  fs::create_directories(contentRoot_);
  testing_support::LocalServers::Options options;
  options.nginxRoots = {contentRoot_};
  options.pythonRoots = {contentRoot_};
  options.workDir = root_.path() / "servers";
  if (!servers_.Start(options)) return false;
  SetPublicAddressUrl(gateUrl());
  // Static because its address is handed over and must stay valid after this function returns.
  static StateEngineHooks hooks;
  SetUpdateEngineHooks(&hooks);
  if (!withThreads) {
    // The test's own thread plays the worker, for the thread checks too.
    base::SetThreadRoleForTesting(kMiscThreadId);
    started_ = true;
    return true;
  }
  if (!xServer_.Start() || !threads_.Start()) return false;
  // The window is created on the main thread, where its messages are handled. The recorder serves
  // both as its message handler and as the presenter of dialogs.
  const bool created = threads_.RunOn(kMainThreadId, [this] {
    platform::NativeWindowOptions windowOptions;
    windowOptions.window_class = "Launcher";
    if (!window_.Create(windowOptions, &recorder_)) return false;
    LauncherModel& model = LauncherModel::Instance();
    model.SetMainWindow(window_.handle());
    model.dialogs().SetPresenter(&recorder_);
    return true;
  });
  started_ = created;
  return started_;
}

void StateEnvironment::Stop() {
  if (!started_) return;
  // The state and its transfers end first, on the worker, while the window, the threads and the
  // servers they may still use exist.
  RunOn(kMiscThreadId, [] {
    LauncherModel::Instance().SetState(nullptr);
    Downloader::Instance().Shutdown();
    return 0;
  });
  started_ = false;
  if (threaded_) {
    threads_.RunOn(kMainThreadId, [this] {
      LauncherModel& model = LauncherModel::Instance();
      // The model lets go of the presenter and the window handle before the window is destroyed.
      model.dialogs().SetPresenter(nullptr);
      model.SetMainWindow(0);
      window_.Destroy();
      return 0;
    });
    threads_.Stop();
    xServer_.Stop();
  }
  servers_.Stop();
  // The environment object lives until the process ends and is never destroyed, so what it
  // served (a benchmark serves gigabytes) goes now; a later Start makes the folders again.
  std::error_code ignored;
  fs::remove_all(root_.path(), ignored);
}

StateRun::StateRun() {
  launcherDir_ = dir_.path() / "launcher";
  gameDir_ = dir_.path() / "game";
  fs::create_directories(launcherDir_ / "save");
  previousDir_ = fs::current_path();
  // The launcher works with relative paths such as ./save, so its folder becomes the current one.
  // That holds for the whole process, so two StateRun objects must not overlap.
  fs::current_path(launcherDir_);
  StateEnvironment& env = StateEnvironment::Get();
  env.recorder().Clear();
  const std::string caFile = env.servers().caFile();
  const std::string gate = env.gateUrl();
  const std::string game = gameDir_.string();
  OnWorker([caFile, gate, game] {
    LauncherModel& model = LauncherModel::Instance();
    // The old state leaves before the fields change. The model is shared by the whole process, so
    // what an earlier test set is put back here field by field.
    model.SetState(nullptr);
    model.settings = LauncherSettings();
    model.settings.gamePath = std::wstring(game.begin(), game.end());
    model.PublishSettings();
    model.gateConfig = GateConfig();
    model.downloadLog = DownloadLog();
    model.versionMaps.clear();
    model.fileAliases.clear();
    model.launcherVersion = "1.0.0";
    model.launcherVersionKnown = false;
    model.localGameVersion.clear();
    model.targetGameVersion.clear();
    model.remoteGameVersion.clear();
    model.patchOption = 2;
    model.launcherExeUpdated = model.cefFilesUpdated = model.fontFilesUpdated = false;
    model.askLauncherRestart = true;
    model.forceUpdateLauncher = false;
    model.resourcesChanged = 0;
    model.enterGameAfterCheck.store(false);
    model.errorShown.store(false);
    PatchExtensionFlag = false;
    // These are static and would otherwise keep the ticks of an earlier test. With 0, the periodic
    // jobs count from the start of the clock: at 120 minutes a job with a 31 minute interval is
    // already due.
    EnterGameState::lastRefreshTick = EnterGameState::lastRecheckTick =
        EnterGameState::lastPreDownloadCheckTick = 0;
    DownloaderConfig config;
    config.gateServers = {gate};
    config.caFile = caFile;
    config.saveDir = "./save";
    config.transferConnectTimeoutMs = 3000;
    config.memoryConnectTimeoutMs = 3000;
    config.memoryTimeoutMs = 10000;
    config.probeConnectTimeoutMs = 3000;
    config.probeTimeoutMs = 10000;
    Downloader::Instance().Init(config, nullptr);
    // Drops the resource servers that an earlier run may have left, so each check has to find its
    // own.
    Downloader::Instance().SetResourceServers({});
    return 0;
  });
}

StateRun::~StateRun() {
  // The state leaves and the transfers are cancelled before the folders go. The members, including
  // the temporary folder, are destroyed only after this body, so the current folder has to be
  // moved out of it here.
  OnWorker([] {
    LauncherModel::Instance().SetState(nullptr);
    Downloader::Instance().CancelAll(0);
    return 0;
  });
  SyncUi();
  UseFakeStateClock(false);
  fs::current_path(previousDir_);
}

// Only starts the check: it goes forward when TickUntil or TickUntilState ticks it. The flag is
// set first so that the state finds it from its entry on.
void StateRun::StartCheck(UpdateStage stage, bool enterGame) {
  OnWorker([stage, enterGame] {
    LauncherModel& model = LauncherModel::Instance();
    model.enterGameAfterCheck.store(enterGame);
    model.SetState(std::make_unique<PrepareState>(stage));
    return 0;
  });
}

// Each tick is one task on the worker: update the state, deliver finished transfers, then test the
// condition, which so sees the results of the same tick. A missing state is skipped. The condition
// is tested at most maxTicks times with a pause of at least 1 ms between, so a condition that
// stays false with a limit of 200 simply lets 200 ticks pass.
bool StateRun::TickUntil(const std::function<bool()>& done, int maxTicks) {
  for (int i = 0; i < maxTicks; ++i) {
    const bool finished = OnWorker([&done] {
      LauncherModel& model = LauncherModel::Instance();
      if (State* state = model.currentState()) state->Update();
      Downloader::Instance().Poll();
      return done();
    });
    if (finished) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool StateRun::TickUntilState(int type, int maxTicks) {
  return TickUntil([type] { return LauncherModel::Instance().CurrentStateType() == type; },
                   maxTicks);
}

int StateRun::CurrentType() {
  return OnWorker([] { return LauncherModel::Instance().CurrentStateType(); });
}

void StateRun::SyncUi() {
  StateEnvironment& env = StateEnvironment::Get();
  // Without threads there are no queues of a UI and a worker thread to drain.
  if (!env.threaded()) return;
  // A task on the UI thread may post another, and that one a third (a dialog, its answer, the
  // message the answer sends): enough rounds for each to have run.
  for (int i = 0; i < 5; ++i) {
    // An empty task returns only after those queued before it, so each round empties first the UI
    // queue and then the worker's.
    env.threads().RunOn(kMainThreadId, [] { return 0; });
    env.threads().RunOn(kMiscThreadId, [] { return 0; });
  }
}

}  // namespace states_testing
