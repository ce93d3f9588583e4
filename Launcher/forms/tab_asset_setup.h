#pragma once

#include "Launcher/forms/tab_asset.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"

namespace MainComponents {

// Asset page 1, "main/tab_asset_setup.xml": the game is not installed. It shows the install
// folder; `btn_set_path` opens the install-folder chooser, whose install button starts the
// install (after the free-space check).
class TabAssetSetup : public TabAsset {
 public:
  void InitPanel() override;
  void ForgetControls() override;
  void Refresh() override;

  // The chooser's answer: 1 installs into the (possibly new) game folder, 0 does nothing.
  void OnSetupPathChosen(int result);

 private:
  bool OpenSetupPathForm(ui::EventArgs* args);

  ui::Label* title_ = nullptr;
  ui::Label* path_ = nullptr;
  ui::Button* setPathButton_ = nullptr;
};

}  // namespace MainComponents
