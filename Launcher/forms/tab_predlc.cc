/*
 * Gives the pre-download pages their common ground: a default status that a derived page can
 * override, and helpers for the busy test, texts, button looks and the occupied notice.
 */
#include "Launcher/forms/tab_predlc.h"

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/update_state.h"
#include "ui/resource/language_table.h"
#include "update/download/downloader.h"

namespace MainComponents {

int TabPreDlc::StatusForGame() const { return kGamePreDownloadNone; }

void TabPreDlc::ReportStatusToGame() const {
  // StatusForGame is virtual, so the page this is called on decides the value that is sent.
  LauncherModel::Instance().NotifyGame(kMsgGamePreDownloadState, 0, StatusForGame());
}

bool TabPreDlc::IsMainUpdateBusy() {
  // The state is read afresh on each call, so a caller that has waited for the user must ask
  // again.
  switch (LauncherModel::Instance().CurrentStateType()) {
    case kPrepareState:
    case kRequestRemoteState:
    case kCheckVersionState:
    case kDownloadFilesState:
    case kApplyUpdateState:
      return true;
    default:
      return false;
  }
}

bool TabPreDlc::AreDownloadsPaused() { return Downloader::Instance().IsPaused(); }

ui::Control* TabPreDlc::FindSubControl(const std::wstring& name) {
  return FindControl(&ui::Window::FindSubControl, const_cast<std::wstring*>(&name), 0);
}

std::wstring TabPreDlc::Text(const wchar_t* id) {
  return ui::LanguageTable::Instance().GetString(id);
}

void TabPreDlc::ApplyButtonClass(ui::Control* button, const wchar_t* class_name) {
  // The size is read before the class is applied, because afterwards the class may already have
  // replaced it.
  const int width = button->GetFixedWidth();
  const int height = button->GetFixedHeight();
  button->ApplyClasses(class_name);
  button->SetFixedWidth(width, true, false);
  button->SetFixedHeight(height, false);
}

void TabPreDlc::ShowOccupiedBox() {
  LauncherModel::Instance().ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_DLC_OCCUPIED", L"",
                                       L"STRING_CONFIRM", nullptr, false);
}

}  // namespace MainComponents
