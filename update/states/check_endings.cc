#include "update/states/check_endings.h"

#include <memory>

#include "Launcher/model/launcher_model.h"
#include "update/states/enter_game_state.h"
#include "update/states/exception_state.h"

void EndFailedCheck(const State& failed) {
  LauncherModel& model = LauncherModel::Instance();
  if (failed.stage == UpdateStage::Launcher) {
    model.SetState(std::make_unique<EnterGameState>());
    return;
  }
  model.SetState(std::make_unique<ExceptionState>(failed.errorCode, failed.errorMessage,
                                                  failed.errorDetail, true));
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
