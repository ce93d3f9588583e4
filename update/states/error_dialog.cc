#include "update/states/error_dialog.h"

#include <atomic>

#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "ui/resource/language_table.h"
#include "update/states/disk_full.h"
#include "update/states/kind_change.h"
#include "update/states/unwritable_folder.h"

namespace {

std::atomic<ErrorReporter*> errorReporter{nullptr};

}  // namespace

void SetErrorReporter(ErrorReporter* reporter) { errorReporter.store(reporter); }

std::wstring ErrorDetailText(int code, const std::string& message, const std::string& detail) {
  std::wstring text;
  if (code != 0) text = std::to_wstring(code) + L"\n";
  text += Utf8ToWide(message);
  if (!detail.empty()) text += L"(" + Utf8ToWide(detail) + L")";
  return text;
}

void ShowErrorDialog(const State& state, const std::wstring& button1Id,
                     const std::wstring& button2Id, std::function<void(bool)> onResult) {
  LauncherModel& model = LauncherModel::Instance();
  DetailMsgBoxRequest request;
  request.titleId = L"STRING_ERROR_NOTICE";
  const std::wstring detail =
      ErrorDetailText(state.errorCode, state.errorMessage, state.errorDetail);
  request.detailText = detail;
  // A disk without room is not a failure a retry mends by itself: the player is told so.
  if (!state.fullFolder.empty()) {
    request.contentText = NoRoomText(state.neededBytes, state.fullFolder);
  } else if (!state.unwritableFolder.empty()) {
    // Nor one whose folder refuses writing: the player reads which folder and why.
    request.contentText = UnwritableFolderText(state.unwritableFolder, state.writeError);
  } else if (!state.pathInTheWay.empty()) {
    // Nor something of the player's own standing where the update puts a file: which path.
    request.contentText = PathInTheWayText(state.pathInTheWay);
  } else if (model.noServerConfigured) {
    // Nor is a launcher without any server: it names the file that lacks them, not the
    // placeholder host that failed (the report still carries that).
    request.contentText = ui::LanguageTable::Instance().GetString(L"STRING_ERROR_NO_SERVER");
    request.detailText = base::GetModuleDirectory() + L"save/setting.json";
  } else {
    request.contentText = ui::LanguageTable::Instance().GetString(L"STRING_ERROR_UPDATE");
  }
  request.button1Id = button1Id;
  request.button2Id = button2Id;
  request.onResult = [onResult = std::move(onResult)](int answer) {
    if (onResult) onResult(answer != 0);
  };
  if (ErrorReporter* reporter = errorReporter.load()) {
    reporter->ReportShownError(WideToUtf8(detail));
  }
  model.errorShown.store(true);
  model.dialogs().Post(std::move(request));
}
