#pragma once

#include <cstdint>

#include "Launcher/forms/tab_asset.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/controls/progress.h"

namespace MainComponents {

// Asset page 2, "main/tab_asset_download.xml": a running download (also shown while patches are
// applied). The main window stores the numbers the worker reports, then has the page write
// them: "Downloading game resources: 75.00% ( 1.50G/ 2.00G)", the speed and the time left.
// `btn_download_ctrl` pauses and resumes every transfer.
class TabAssetDownload : public TabAsset {
 public:
  void InitPanel() override;
  void ForgetControls() override;
  void Refresh() override;

  void ShowProgress();
  void ShowSpeed();
  void ShowTimeLeft();
  // kMsgDownloadPaused: |paused| 1 shows the continue look, anything else the pause look.
  void ShowPauseState(long long paused);
  // The patch step reports check progress here: the pause button goes, the bar moves.
  void ShowApplyProgress(long long percent);
  void SetProgressValue(double percent);

  std::int64_t total = 0;
  std::int64_t done = 0;
  double speed = 0;
  std::int32_t secondsLeft = 0;

 private:
  bool OnControlButtonClick(ui::EventArgs* args);

  ui::Label* infoText_ = nullptr;
  ui::Label* timeText_ = nullptr;
  ui::Label* speedText_ = nullptr;
  ui::Progress* progress_ = nullptr;
  ui::Button* controlButton_ = nullptr;
};

}  // namespace MainComponents
