/*
 * Ends a check by installing its successor state through LauncherModel::SetState. A failure is
 * sorted by cause before stage: one stopped by a running game, then one of the launcher stage,
 * both lead to the ready state, and the rest go to the error state. A check that succeeded reaches
 * the ready state too, after a resource reload if one is due.
 */
#include "update/states/check_endings.h"

#include <memory>

#include "Launcher/game/game_files_in_use.h"
#include "Launcher/model/launcher_model.h"
#include "base/logging.h"
#include "update/states/enter_game_state.h"
#include "update/states/exception_state.h"

void LogLauncherStageFailure(const State& failed) {
  QM_LOG(kError, "update: the launcher's own update failed (%d, %s%s%s); it runs on as it is",
         failed.errorCode,
         failed.errorMessage.empty() ? "no reason given" : failed.errorMessage.c_str(),
         failed.errorDetail.empty() ? "" : " ", failed.errorDetail.c_str());
}

bool StopForRunningGame(State& state, const char* what) {
  if (!GameFilesInUse(what)) return false;
  state.stoppedForRunningGame = true;
  state.result = kStateFailed;
  return true;
}

void EndFailedCheck(const State& failed) {
  LauncherModel& model = LauncherModel::Instance();
  if (failed.stoppedForRunningGame) {
    // The notice is shown already; the ready state must not answer with a second one.
    model.enterGameAfterCheck.store(false);
    model.SetState(std::make_unique<EnterGameState>());
    return;
  }
  if (failed.stage == UpdateStage::Launcher) {
    LogLauncherStageFailure(failed);
    model.SetState(std::make_unique<EnterGameState>());
    return;
  }
  model.SetState(std::make_unique<ExceptionState>(failed, true));
}

void EndCheck(State& done) {
  LauncherModel& model = LauncherModel::Instance();
  if (model.resourcesChanged != 0) {
    // While the reload runs, a pending result makes CheckVersionState::Update return at once, so
    // neither the map commit nor the reload starts twice.
    done.result = kStatePending;
    model.ReloadResources(
        [] { LauncherModel::Instance().SetState(std::make_unique<EnterGameState>()); });
    return;
  }
  model.SetState(std::make_unique<EnterGameState>());
}
