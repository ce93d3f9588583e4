#pragma once

#include "Launcher/forms/tab_predlc.h"

namespace MainComponents {

// Page 1: the next version is offered, or a pre-download left unfinished can go on. A click on
// the button, or anywhere in the hint box, starts it: at once when it continues, else after the
// confirmation window.
class TabPreDlcBefore : public TabPreDlc {
 public:
  void InitPanel() override;
  void ForgetControls() override;
  void Refresh(int value) override;
  int StatusForGame() const override;

  // The confirmation's answer (1 start, 0 not); bound weakly, so it does nothing once the page
  // is gone.
  void OnPreDlcConfirmed(int result);

 private:
  bool OnButtonClick(ui::EventArgs* args);
  bool OnHintClick(ui::EventArgs* args);
  void StartPreDownload();

  ui::Control* info_ = nullptr;
  ui::Control* button_ = nullptr;
  ui::Box* hint_ = nullptr;
};

}  // namespace MainComponents
