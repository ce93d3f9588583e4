/*
 * Puts one fixed text into the finish page's label, whatever value Refresh gets, and reports
 * kGamePreDownloadFinished; without a text_info label nothing is written.
 */
#include "Launcher/forms/tab_predlc_finish.h"

#include "Launcher/game/launcher_messages.h"
#include "ui/controls/label.h"

namespace MainComponents {

void TabPreDlcFinish::InitPanel() {
  info_ = FindSubControl(L"text_info");
  Refresh(0);
}

void TabPreDlcFinish::Refresh(int) {
  if (auto* label = dynamic_cast<ui::Label*>(info_)) label->SetTextId(L"STRING_PREDLC_FINISH");
}

int TabPreDlcFinish::StatusForGame() const { return kGamePreDownloadFinished; }

}  // namespace MainComponents
