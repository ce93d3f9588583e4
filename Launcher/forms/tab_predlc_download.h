#pragma once

#include <cstdint>
#include <string>

#include "Launcher/forms/tab_predlc.h"

class PreDlcPopupForm;

namespace ui {
class Progress;
}

namespace MainComponents {

// Page 2: the pre-download checks and downloads. The title's dots move every tick while it
// runs; the button pauses and resumes; hovering the hint box shows the popup with size, time
// left and speed above the panel.
class TabPreDlcDownload : public TabPreDlc {
 public:
  // Status: -1 paused or reset, 0 checking, 1 downloading.
  static constexpr int kStatusStopped = -1;
  static constexpr int kStatusChecking = 0;
  static constexpr int kStatusDownloading = 1;

  ~TabPreDlcDownload() override;

  void InitPanel() override;
  void ForgetControls() override;
  void Refresh(int value) override;
  int StatusForGame() const override;

  // kMsgDownloadProgress while the pre-download downloads.
  void ShowProgress(std::int64_t total, std::int64_t done);
  // kMsgDownloadPaused while the pre-download downloads (lParam 1 paused).
  void ShowPauseState(std::int64_t paused);
  // kMsgDownloadSpeed while the pre-download downloads.
  void ShowSpeed(std::int64_t seconds_left, std::int64_t bytes_per_second);
  // The 500 ms tick: the title's dots.
  void AnimateTitle();
  // Closes the hover popup, when one is open.
  void ClosePopup();
  bool HasPopup() const { return popup_ != nullptr; }

  // The game's progress and speed queries.
  std::int64_t total() const { return total_; }
  std::int64_t done() const { return done_; }
  std::int64_t secondsLeft() const { return secondsLeft_; }
  std::int64_t speed() const { return speed_; }
  int status() const { return status_; }
  const std::wstring& sizeText() const { return sizeText_; }
  const std::wstring& timeText() const { return timeText_; }
  const std::wstring& speedText() const { return speedText_; }

 private:
  bool OnButtonClick(ui::EventArgs* args);
  bool OnHintEvent(ui::EventArgs* args);
  void ShowPercent();
  void ResetTexts();
  void SetTitle(const std::wstring& text);
  // The title of a running pre-download: checking or downloading.
  std::wstring RunningTitle() const;

  int status_ = kStatusStopped;
  int savedStatus_ = kStatusStopped;
  ui::Control* title_ = nullptr;
  ui::Control* info_ = nullptr;
  ui::Progress* progress_ = nullptr;
  ui::Control* button_ = nullptr;
  ui::Box* hint_ = nullptr;
  PreDlcPopupForm* popup_ = nullptr;
  int dots_ = 0;
  std::wstring sizeText_ = L"(--/--)";
  std::wstring timeText_ = L"--:--:--";
  std::wstring speedText_ = L"0KB/S";
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  std::int64_t secondsLeft_ = 0;
  std::int64_t speed_ = 0;
};

}  // namespace MainComponents
