#pragma once

// The headless end-to-end harness: the real launcher model and update machine on a worker thread
// against local HTTPS servers, window messages to the main window recorded, dialog answers
// scripted, and the machine's clock on a counter the test moves.

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/model/update_state.h"
#include "platform/native_window.h"
#include "platform/testing/private_x_server.h"
#include "testing/servers/local_servers.h"
#include "testing/temp_dir.h"

namespace states_testing {

struct RecordedMessage {
  platform::MessageId id;
  platform::WParam wparam;
  platform::LParam lparam;
};

struct RecordedDialog {
  MsgBoxContent box;
  int answer = 0;
};

// Stands in for the main window (records every message) and for the dialog windows (records each
// box and answers it from the script, 0 when the script is empty).
class MainWindowRecorder : public platform::WindowDelegate, public DialogPresenter {
 public:
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) override;
  bool IsUiWindow(platform::WindowHandle) override { return true; }
  bool ShowMsgBox(platform::WindowHandle owner, const MsgBoxContent& box,
                  DialogResultCallback onResult) override;
  bool ShowOptionsBox(platform::WindowHandle owner, const OptionsBoxRequest& box,
                      DialogResultCallback onResult) override;

  void ScriptAnswers(std::vector<int> answers);
  std::vector<RecordedMessage> Messages();
  std::vector<RecordedDialog> Dialogs();
  void Clear();
  // The lParams of every kMsgCheckProgress, in order.
  std::vector<int64_t> CheckProgress();
  bool Received(platform::MessageId message);

 private:
  std::mutex lock_;
  std::vector<RecordedMessage> messages_;
  std::vector<RecordedDialog> dialogs_;
  std::deque<int> answers_;
};

// One per test program: X server, the two threads, the servers and the main window. Started by
// the first suite that needs it, stopped when the program's tests are over.
class StateEnvironment {
 public:
  static StateEnvironment& Get();
  // withThreads false: no X server, no threads; the test's own thread plays the worker (for
  // suites that fork, which must not have other threads).
  bool Start(bool withThreads = true);
  void Stop();
  bool threaded() const { return threaded_; }

  // Runs |fn| on thread |id| (or here, without threads) and waits for it.
  template <typename F>
  auto RunOn(int id, F fn) -> decltype(fn()) {
    if (!threaded_) return fn();
    return threads_.RunOn(id, std::move(fn));
  }

  game_testing::TwoThreads& threads() { return threads_; }
  testing_support::LocalServers& servers() { return servers_; }
  MainWindowRecorder& recorder() { return recorder_; }
  const std::filesystem::path& contentRoot() const { return contentRoot_; }
  const std::string& contentUrl() const { return servers_.nginx().front().url; }
  const std::string& gateUrl() const { return servers_.python().front().url; }

 private:
  bool started_ = false;
  bool threaded_ = false;
  testing_support::ScopedTempDir root_;
  std::filesystem::path contentRoot_;
  platform_testing::PrivateXServer xServer_;
  game_testing::TwoThreads threads_;
  testing_support::LocalServers servers_;
  MainWindowRecorder recorder_;
  platform::NativeWindow window_;
};

// The machine's clock for tests.
void SetFakeStateClock(uint32_t ms);
void UseFakeStateClock(bool on);
// Every reading of the machine's clock is |stepMs| later than the one before.
void UseSteppingStateClock(uint32_t stepMs);

// Per test: a fresh launcher folder (the working directory) and game folder, the model reset to
// first-run values pointing at them, the download manager re-initialised for the local servers.
class StateRun {
 public:
  StateRun();
  ~StateRun();

  const std::filesystem::path& launcherDir() const { return launcherDir_; }
  const std::filesystem::path& gameDir() const { return gameDir_; }

  // Runs |fn| on the worker and waits for it.
  template <typename F>
  auto OnWorker(F fn) -> decltype(fn()) {
    return StateEnvironment::Get().RunOn(kMiscThreadId, std::move(fn));
  }
  // Installs a new check of |stage| (as StartGameCheck / RestartUpdateCheck's closures do).
  void StartCheck(UpdateStage stage, bool enterGame = false);
  // Worker ticks (state, then downloads) until |done| holds on the worker or the safety limit
  // passes; false on the limit.
  bool TickUntil(const std::function<bool()>& done, int maxTicks = 30000);
  // Ticks until the current state has type |type|.
  bool TickUntilState(int type, int maxTicks = 30000);
  int CurrentType();
  // Waits until everything posted to the UI thread so far has run.
  void SyncUi();

 private:
  testing_support::ScopedTempDir dir_;
  std::filesystem::path launcherDir_, gameDir_;
  std::filesystem::path previousDir_;
};

}  // namespace states_testing
