#pragma once

#include "Launcher/forms/tab_predlc.h"

namespace MainComponents {

// Page 3: the next version is completely on disk.
class TabPreDlcFinish : public TabPreDlc {
 public:
  void InitPanel() override;
  void ForgetControls() override { info_ = nullptr; }
  void Refresh(int value) override;
  int StatusForGame() const override;

 private:
  ui::Control* info_ = nullptr;
};

}  // namespace MainComponents
