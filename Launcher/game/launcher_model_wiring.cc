// The model's threads wiring: the current update state, the window messages and the dialog
// requests. They live beside the messenger rather than in the model's library because they pull in
// the platform layer, which the model's file and version code does not need.
#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/state_slot.h"
#include "Launcher/game/window_messenger.h"
#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"

namespace {

StateSlot& Slot() {
  static StateSlot slot;
  return slot;
}

WindowMessenger& Messenger() {
  static WindowMessenger messenger;
  return messenger;
}

}  // namespace

void LauncherModel::SetState(std::unique_ptr<State> next) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  Slot().Set(std::move(next));
}

State* LauncherModel::currentState() const {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  return Slot().current();
}

int LauncherModel::CurrentStateType() const { return Slot().Info().type; }

UpdateStage LauncherModel::CurrentStateStage() const { return Slot().Info().stage; }

WindowMessenger& LauncherModel::messenger() { return Messenger(); }

DialogRequests& LauncherModel::dialogs() {
  static DialogRequests requests(Messenger());
  return requests;
}

void LauncherModel::SetMainWindow(unsigned long window) { Messenger().SetMainWindow(window); }

unsigned long LauncherModel::mainWindow() const { return Messenger().MainWindow(); }

void LauncherModel::NotifyMainWindow(uint32_t message, uint64_t wparam, int64_t lparam) {
  Messenger().NotifyMainWindow(message, wparam, lparam);
}

void LauncherModel::NotifyGame(uint32_t message, uint64_t wparam, int64_t lparam) {
  Messenger().NotifyGame(message, wparam, lparam);
}

void LauncherModel::PublishUiSnapshot(const UiSnapshot& snapshot) {
  std::lock_guard<std::mutex> hold(uiSnapshotLock_);
  uiSnapshot_ = snapshot;
}

LauncherModel::UiSnapshot LauncherModel::GetUiSnapshot() const {
  std::lock_guard<std::mutex> hold(uiSnapshotLock_);
  return uiSnapshot_;
}
