#pragma once

#include "Launcher/forms/tab_asset.h"
#include "ui/controls/label.h"
#include "ui/controls/progress.h"

namespace MainComponents {

// Asset page 3, "main/tab_asset_check.xml": the launcher compares the installed files with the
// version map. `text_check_asset` shows "(done/total)" when the checker reports counts, the
// `progress` bar its percentage.
class TabAssetCheck : public TabAsset {
 public:
  void InitPanel() override;
  void ForgetControls() override;
  // kMsgCheckProgress: counts in the low and high words of |counts| (0: none), |percent| 0-100.
  void ShowCheckProgress(unsigned long long counts, long long percent);

 private:
  ui::Label* checkText_ = nullptr;
  ui::Progress* progress_ = nullptr;
};

}  // namespace MainComponents
