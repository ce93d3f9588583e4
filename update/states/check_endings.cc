#include "update/states/check_endings.h"

#include <memory>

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

void EndFailedCheck(const State& failed) {
  LauncherModel& model = LauncherModel::Instance();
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
    done.result = kStatePending;
    model.ReloadResources(
        [] { LauncherModel::Instance().SetState(std::make_unique<EnterGameState>()); });
    return;
  }
  model.SetState(std::make_unique<EnterGameState>());
}
