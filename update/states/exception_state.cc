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
  // The error counts as shown from before this state is current. The main window reads an idle
  // machine in this state and, while no error is marked shown, continues an unfinished update by
  // itself: a second check under the first box, failing again with a second box.
  LauncherModel::Instance().errorShown.store(true);
}

ExceptionState::ExceptionState(const State& failed, bool showDialog)
    : ExceptionState(failed.errorCode, failed.errorMessage, failed.errorDetail, showDialog) {
  fullFolder = failed.fullFolder;
  neededBytes = failed.neededBytes;
  unwritableFolder = failed.unwritableFolder;
  writeError = failed.writeError;
  pathInTheWay = failed.pathInTheWay;
}

void ExceptionState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.errorShown.store(true);
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  if (!showDialog_) return;
  ShowErrorDialog(*this, L"STRING_CANCEL", L"STRING_ERROR_RETRY", [](bool retry) {
    if (retry) LauncherModel::Instance().StartGameCheck(true, true);
  });
}
