#include "update/states/exception_state.h"

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/states/error_dialog.h"

ExceptionState::ExceptionState(int code, const std::string& message, const std::string& detail,
                               bool showDialog)
    : showDialog_(showDialog) {
  errorCode = code;
  errorMessage = message;
  errorDetail = detail;
}

ExceptionState::ExceptionState(const State& failed, bool showDialog)
    : ExceptionState(failed.errorCode, failed.errorMessage, failed.errorDetail, showDialog) {
  fullFolder = failed.fullFolder;
  neededBytes = failed.neededBytes;
  unwritableFolder = failed.unwritableFolder;
  writeError = failed.writeError;
}

void ExceptionState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  model.errorShown.store(true);
  if (!showDialog_) return;
  ShowErrorDialog(*this, L"STRING_CANCEL", L"STRING_ERROR_RETRY", [](bool retry) {
    if (retry) LauncherModel::Instance().StartGameCheck(true, true);
  });
}
