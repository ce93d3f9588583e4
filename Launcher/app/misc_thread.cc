#include "Launcher/app/misc_thread.h"

#include <chrono>
#include <cstdio>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/exit_requested_flag.h"
#include "base/logging.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "update/download/downloader.h"
#include "update/predownload/predownload_state.h"
#include "update/states/prepare_state.h"

namespace {

constexpr base::TimeDelta kWorkerTickPeriod = base::TimeDelta::FromMicroseconds(2000);
// A main window that starts hidden or never gets exposed must not hold the first check back for
// long: it starts at the latest this long after the worker's start-up.
constexpr std::chrono::milliseconds kFirstCheckLatest{1500};

// What the windows may read, copied while only this thread changes it.
void PublishForUi(LauncherModel& model) {
  LauncherModel::UiSnapshot snapshot;
  if (State* state = model.currentState()) {
    snapshot.stateType = state->GetType();
    snapshot.stateStage = state->stage;
  }
  snapshot.errorShown = model.errorShown.load();
  snapshot.launcherVersion = model.launcherVersion;
  snapshot.localGameVersion = model.localGameVersion;
  snapshot.displayGameVersion = model.displayGameVersion;
  snapshot.remoteGameVersion = model.remoteGameVersion;
  snapshot.preDownloadSize = model.preDownloadSize;
  if (const auto* preDownload = dynamic_cast<const PreDownloadState*>(model.preDownloadState.get()))
    snapshot.preDownloadStep = preDownload->GetStep();
  snapshot.activityAddr = model.activityAddr;
  model.PublishUiSnapshot(snapshot);
}

}  // namespace

MiscThread::MiscThread() : base::FrameworkThread("MiscThread") {}

MiscThread::~MiscThread() { Stop(); }

void MiscThread::Init() {
  base::ThreadRegistry::RegisterCurrentThread(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.InitOnMiscThread();
  model.firstCheckStarted = false;
  firstCheckLatest_ = std::chrono::steady_clock::now() + kFirstCheckLatest;
  PublishForUi(model);
  base::ThreadRegistry::PostRepeatingTask(kMiscThreadId, BindWeak([this] { WorkerTick(); }),
                                          kWorkerTickPeriod, -1);
}

void MiscThread::WorkerTick() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  // Once the player has left the worker takes no new step: one stopped half-way by the exit (a
  // hash, a walk, the clean-up of unused downloads) must not pass for done, nor must the first
  // check begin on the way out. The next start's check does it all again.
  if (ExitRequestedFlag.load(std::memory_order_relaxed)) return;
  LauncherModel& model = LauncherModel::Instance();
  if (!model.firstCheckStarted &&
      (model.mainWindowShown.load() || std::chrono::steady_clock::now() >= firstCheckLatest_)) {
    model.firstCheckStarted = true;
    QM_LOG(kInfo, "launcher: launcher-stage check started");
    model.SetState(std::make_unique<PrepareState>(UpdateStage::Launcher));
  }
  if (State* state = model.currentState()) state->Update();
  if (model.preDownloadState) model.preDownloadState->Update();
  Downloader::Instance().Poll();
  PublishForUi(model);
}

void MiscThread::Cleanup() {
  LauncherModel::Instance().CleanupOnMiscThread();
  PublishForUi(LauncherModel::Instance());
  base::ThreadRegistry::UnregisterCurrentThread();
  QM_LOG(kInfo, "launcher: worker cleaned up");
}
