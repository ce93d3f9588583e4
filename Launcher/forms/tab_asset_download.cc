/*
 * Keeps the download's numbers apart from their display: the caller stores total, done, speed and
 * secondsLeft, and the Show methods turn the stored values into localised text when called.
 * InitPanel has to run first, because a control that has not been found is skipped. A click does
 * not change the button's look; it disables the button and asks for the toggle, and ShowPauseState
 * finishes the change when the answer arrives. ForgetControls drops the pointers and zeroes the
 * numbers, after which the writers do nothing until the page is set up again.
 */
#include "Launcher/forms/tab_asset_download.h"

#include <string>

#include "Launcher/forms/size_text.h"
#include "Launcher/game/launcher_requests.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/string_split.h"
#include "base/strings/data_format.h"
#include "base/strings/string_util.h"
#include "ui/resource/language_table.h"
#include "update/download/downloader.h"

namespace MainComponents {
namespace {

// Turkish writes the percent sign before the number.
constexpr int kTurkishLanguageType = 10;

std::wstring Text(const wchar_t* id) { return ui::LanguageTable::Instance().GetString(id); }

}  // namespace

void TabAssetDownload::InitPanel() {
  total = 0;
  done = 0;
  speed = 0;
  secondsLeft = 0;
  // dynamic_cast gives null for a control that is missing or of another type, so such a skin loses
  // only that part of the display.
  infoText_ = dynamic_cast<ui::Label*>(FindSubControl(L"text_download_info"));
  timeText_ = dynamic_cast<ui::Label*>(FindSubControl(L"text_download_time"));
  speedText_ = dynamic_cast<ui::Label*>(FindSubControl(L"text_download_speed"));
  progress_ = dynamic_cast<ui::Progress*>(FindSubControl(L"progress"));
  controlButton_ = dynamic_cast<ui::Button*>(FindSubControl(L"btn_download_ctrl"));
  for (ui::Label* label : {infoText_, timeText_, speedText_}) {
    if (label) label->SetText(L"");
  }
  if (progress_) progress_->SetValue(0);
  if (controlButton_) {
    controlButton_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                         return OnControlButtonClick(args);
                                       }));
  }
}

void TabAssetDownload::ForgetControls() {
  infoText_ = nullptr;
  timeText_ = nullptr;
  speedText_ = nullptr;
  progress_ = nullptr;
  controlButton_ = nullptr;
  total = 0;
  done = 0;
  speed = 0;
  secondsLeft = 0;
}

void TabAssetDownload::Refresh() {
  // One blank keeps the line's height while there is nothing to say yet.
  if (infoText_) infoText_->SetText(L" ");
  if (speedText_) speedText_->SetText(L"");
  if (timeText_) timeText_->SetTextId(L"STRING_RESOURCE_WAITING", true);
  if (controlButton_) controlButton_->SetFadeVisible(true);
  // While transfers are paused, the placeholders just written give way to the stored numbers; with
  // total still 0 ShowProgress returns early and the blank stays.
  if (Downloader::Instance().IsPaused()) {
    ShowProgress();
    ShowSpeed();
    ShowTimeLeft();
  }
}

void TabAssetDownload::ShowProgress() {
  // A total of 0 would make the division below meaningless, so the text stays as it is until a
  // size is known.
  if (!infoText_ || total <= 0) return;
  const std::wstring doneText =
      FormatSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(done, 0)));
  const std::wstring totalText = FormatSizeText(static_cast<std::uint64_t>(total));
  const double percent =
      static_cast<double>(static_cast<float>(done) / static_cast<float>(total)) * 100;
  const bool turkish = LauncherModel::Instance().settings.languageType == kTurkishLanguageType;
  // With 1.5 of 2 GiB done, percent is 75 and the Turkish form reads "%75.00 ( 1.50G/ 2.00G)";
  // "%%" prints one percent sign.
  const std::wstring progress = FormatWide(turkish ? L"%%%5.2f (%ls/%ls)" : L"%5.2f%% (%ls/%ls)",
                                           percent, doneText.c_str(), totalText.c_str());
  const LauncherModel& model = LauncherModel::Instance();
  // The stage is read only when the state type is not negative; otherwise the asset wording is
  // used.
  const bool launcherStage =
      model.CurrentStateType() >= 0 && model.CurrentStateStage() == UpdateStage::Launcher;
  // The translation is data: its placeholders are filled by type, never by printf.
  infoText_->SetText(FormatText(
      Text(launcherStage ? L"STRING_DOWNLOAD_LAUNCHER" : L"STRING_DOWNLOAD_ASSET"), progress));
}

void TabAssetDownload::ShowSpeed() {
  if (!speedText_) return;
  const auto bytes = static_cast<std::uint64_t>(speed > 0 ? speed : 0);
  speedText_->SetText(FormatText(Text(L"STRING_DOWNLOAD_SPEED"), FormatSizeText(bytes)));
}

void TabAssetDownload::ShowTimeLeft() {
  if (!timeText_) return;
  timeText_->SetText(FormatText(Text(L"STRING_DOWNLOAD_TIME"), FormatHms(secondsLeft)));
}

void TabAssetDownload::ShowPauseState(long long paused) {
  if (!controlButton_) return;
  controlButton_->SetEnabled(true);
  // A class must not change the button's size: it keeps the size it has.
  const int width = controlButton_->GetFixedWidth();
  const int height = controlButton_->GetFixedHeight();
  if (paused == 1) {
    controlButton_->ApplyClasses(L"btn_continue");
    // Only the label drops to zero; the speed member keeps its last value, which the next
    // ShowSpeed writes again.
    if (speedText_) {
      speedText_->SetText(FormatText(Text(L"STRING_DOWNLOAD_SPEED"), std::wstring(L"0.00KB")));
    }
  } else {
    controlButton_->ApplyClasses(L"btn_pause");
  }
  controlButton_->SetFixedWidth(width, true, false);
  controlButton_->SetFixedHeight(height, false);
}

void TabAssetDownload::ShowApplyProgress(long long percent) {
  if (controlButton_) controlButton_->SetFadeVisible(false);
  if (progress_) progress_->SetValue(static_cast<double>(percent));
}

void TabAssetDownload::SetProgressValue(double percent) {
  if (!progress_) return;
  progress_->SetValue(percent);
  progress_->Invalidate();
}

bool TabAssetDownload::OnControlButtonClick(ui::EventArgs* args) {
  // The name test keeps a click from another sender from toggling the transfers.
  if (!args->sender || args->sender->GetName() != L"btn_download_ctrl") return true;
  // Once: the worker's answer (kMsgDownloadPaused) enables it again with the matching look.
  if (controlButton_) controlButton_->SetEnabled(false);
  TogglePauseDownloads();
  return true;
}

}  // namespace MainComponents
