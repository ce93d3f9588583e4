/*
 * Shows a running pre-download from the reports passed in, and keeps their numbers and texts so
 * that a popup opened later starts with the latest ones. status_ drives the title and the button's
 * look: below 0 is stopped, 0 is checking and above 0 is downloading, while savedStatus_ holds the
 * value a resume goes back to. In Refresh a busy main update or paused transfers override it.
 * Clicks on the hint box go to the button, hovering opens and closes the popup, and a click's
 * effect becomes visible through ShowPauseState or Refresh.
 */
#include "Launcher/forms/tab_predlc_download.h"

#include "Launcher/forms/predlc_form.h"
#include "Launcher/forms/predlc_popup_form.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/launcher_requests.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/string_split.h"
#include "base/strings/string_util.h"
#include "ui/controls/label.h"
#include "ui/controls/progress.h"
#include "update/predownload/predownload_state.h"

namespace MainComponents {

namespace {

using Label = ui::LabelTemplate<ui::Control>;

// Languages that order texts their own way.
constexpr int kTurkish = 10;
// The title's dots: "", ".", "..", "..." in turn.
constexpr int kDotSteps = 4;
constexpr int kPercent = 100;

bool InsideOf(ui::Control* sender, ui::Box* box) {
  for (ui::PlaceHolder* at = sender; at; at = at->GetParent()) {
    if (at == box) return true;
  }
  return false;
}

}  // namespace

// An open popup is closed here, or it would outlive the page whose texts it shows.
TabPreDlcDownload::~TabPreDlcDownload() { ClosePopup(); }

void TabPreDlcDownload::InitPanel() {
  title_ = FindSubControl(L"text_title");
  info_ = FindSubControl(L"text_info");
  progress_ = dynamic_cast<ui::Progress*>(FindSubControl(L"progress"));
  button_ = FindSubControl(L"btn_download_ctrl");
  hint_ = dynamic_cast<ui::Box*>(FindSubControl(L"box_hint"));
  SetTitle(Text(L"STRING_CHECK_ASSET"));
  if (auto* label = dynamic_cast<Label*>(info_)) label->SetText(L"");
  if (progress_) progress_->SetValue(0);
  if (button_) {
    button_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                  return OnButtonClick(args);
                                }));
  }
  if (hint_) {
    for (ui::Control* label : {info_, title_}) {
      if (label) label->SetWindowAndParent(hint_->GetWindow(), hint_, false);
    }
    for (ui::EventType type :
         {ui::EventType::Click, ui::EventType::MouseEnter, ui::EventType::MouseLeave}) {
      hint_->AttachBubbledEventHandler(
          type, BindWeak([this](ui::EventArgs* args) { return OnHintEvent(args); }));
    }
  }
}

void TabPreDlcDownload::ForgetControls() {
  ClosePopup();
  status_ = 0;
  savedStatus_ = 0;
  dots_ = 0;
  title_ = nullptr;
  info_ = nullptr;
  progress_ = nullptr;
  button_ = nullptr;
  hint_ = nullptr;
}

void TabPreDlcDownload::SetTitle(const std::wstring& text) {
  if (auto* label = dynamic_cast<Label*>(title_)) label->SetText(text);
}

std::wstring TabPreDlcDownload::RunningTitle() const {
  return Text(status_ != 0 ? L"STRING_PREDLC_DOWNLOAD" : L"STRING_CHECK_ASSET");
}

void TabPreDlcDownload::Refresh(int value) {
  if (!button_) return;
  // A reset replaces the saved status as well, so a later resume report cannot bring back the
  // status from before it.
  if (value == kRefreshReset) {
    ResetTexts();
    status_ = kStatusStopped;
    savedStatus_ = kStatusStopped;
    button_->SetEnabled(true);
  } else if (value == kRefreshTextsOnly) {
    ShowPercent();
  } else {
    status_ = value;
    savedStatus_ = value;
    button_->SetEnabled(true);
  }
  // Tested after the new status is stored: Refresh(1) with nothing busy or paused gives the pause
  // button and the STRING_PREDLC_DOWNLOAD title, Refresh(0) the same button with
  // STRING_CHECK_ASSET.
  if (IsMainUpdateBusy() || AreDownloadsPaused() || status_ < 0) {
    ApplyButtonClass(button_, L"btn_continue_predlc");
    SetTitle(Text(L"STRING_PREDLC_PAUSE"));
  } else {
    ApplyButtonClass(button_, L"btn_pause_predlc");
    SetTitle(RunningTitle());
  }
}

int TabPreDlcDownload::StatusForGame() const {
  // Must stay the same test as in Refresh, or the game would be told something other than what the
  // page shows.
  if (IsMainUpdateBusy() || AreDownloadsPaused() || status_ < 0) {
    return kGamePreDownloadPausedOrBusy;
  }
  return kGamePreDownloadDownloading;
}

bool TabPreDlcDownload::OnButtonClick(ui::EventArgs*) {
  if (IsMainUpdateBusy()) {
    ShowOccupiedBox();
    return true;
  }
  if (button_) button_->SetEnabled(false);
  LauncherModel& model = LauncherModel::Instance();
  // A transfer under way is toggled; in any other step the pause flag is cleared and a start is
  // requested instead.
  if (model.GetUiSnapshot().preDownloadStep == kPreDownloadDownloading) {
    TogglePauseDownloads();
  } else {
    model.preDownloadPaused.store(false);
    model.preDownloadRequested.store(true);
    model.StartPreDownload();
  }
  return true;
}

void TabPreDlcDownload::ShowPauseState(std::int64_t paused) {
  // Taken from the download manager, not from |paused|, and stored before the button check so that
  // the model is updated even when the page has no controls.
  LauncherModel::Instance().preDownloadPaused.store(AreDownloadsPaused());
  if (!button_) return;
  button_->SetEnabled(true);
  if (paused == 1) {
    ApplyButtonClass(button_, L"btn_continue_predlc");
    // Saved before it is overwritten; the resume branch restores it, so a check paused at status 0
    // returns to the check title.
    savedStatus_ = status_;
    status_ = kStatusStopped;
    SetTitle(Text(L"STRING_PREDLC_PAUSE"));
    ResetTexts();
    LauncherModel::Instance().NotifyGame(kMsgGamePreDownloadState, 0, kGamePreDownloadPausedOrBusy);
  } else {
    ApplyButtonClass(button_, L"btn_pause_predlc");
    status_ = savedStatus_;
    SetTitle(RunningTitle());
    LauncherModel::Instance().NotifyGame(kMsgGamePreDownloadState, 0, kGamePreDownloadDownloading);
  }
}

void TabPreDlcDownload::ShowProgress(std::int64_t total, std::int64_t done) {
  // The game's query gets them as reported, even when they make no sense.
  total_ = total;
  done_ = done;
  // More done than total cannot be shown as a share, so the last texts and the bar stay.
  if (total < done) return;
  const std::wstring done_text =
      PreDlcForm::FormatSize(static_cast<std::uint64_t>(done < 0 ? 0 : done));
  const std::wstring total_text =
      PreDlcForm::FormatSize(static_cast<std::uint64_t>(total < 0 ? 0 : total));
  ShowPercent();
  if (progress_) {
    // With 300 of 400 bytes the bar gets 75; a total of 0 gets 100, which avoids a division by
    // zero.
    const float value = total < 1 ? static_cast<float>(kPercent)
                                  : static_cast<float>(done) / static_cast<float>(total) * kPercent;
    progress_->SetValue(value);
    progress_->Invalidate();
  }
  sizeText_ = L"(" + done_text + L"/" + total_text + L")";
  if (popup_) popup_->SetSizeText(sizeText_);
}

void TabPreDlcDownload::ShowSpeed(std::int64_t seconds_left, std::int64_t bytes_per_second) {
  secondsLeft_ = seconds_left;
  timeText_ = FormatHms(seconds_left);
  speed_ = bytes_per_second;
  // A negative speed reads as zero in the text, while speed_ keeps the reported number.
  speedText_ = PreDlcForm::FormatSize(
                   static_cast<std::uint64_t>(bytes_per_second < 0 ? 0 : bytes_per_second)) +
               L"/S";
  if (popup_) popup_->UpdateTexts(timeText_, speedText_);
}

void TabPreDlcDownload::ShowPercent() {
  auto* label = dynamic_cast<Label*>(info_);
  if (!label || total_ <= 0) return;
  // The cast cuts the fraction off: 2 of 3 bytes give about 66.67 and read "66%", or "%66" in
  // Turkish.
  const int percent = static_cast<int>(static_cast<float>(done_) / static_cast<float>(total_) *
                                       static_cast<float>(kPercent));
  const bool sign_first = LauncherModel::Instance().settings.languageType == kTurkish;
  label->SetText(FormatWide(sign_first ? L"%%%d" : L"%d%%", percent));
}

void TabPreDlcDownload::ResetTexts() {
  speedText_ = L"0KB/S";
  timeText_ = L"--:--:--";
  if (popup_) popup_->UpdateTexts(timeText_, speedText_);
}

void TabPreDlcDownload::AnimateTitle() {
  if (IsMainUpdateBusy() || AreDownloadsPaused() || status_ < 0) return;
  // Counts 1, 2, 3, 0 and round again; the title is rebuilt from its base text each time, so the
  // dots do not pile up.
  dots_ = (dots_ + 1) % kDotSteps;
  SetTitle(RunningTitle() + std::wstring(static_cast<std::size_t>(dots_), L'.'));
}

bool TabPreDlcDownload::OnHintEvent(ui::EventArgs* args) {
  if (!hint_ || !InsideOf(args->sender, hint_)) return true;
  switch (args->type) {
    case ui::EventType::Click:
      // The button's own click bubbles here too when a skin puts it inside the box.
      if (button_ && args->sender != button_ && button_->IsEnabled()) button_->Activate();
      break;
    case ui::EventType::MouseEnter:
      if (!popup_) {
        popup_ = PreDlcPopupForm::ShowBeside(anchor(), sizeText_, timeText_, speedText_);
        if (popup_) {
          // A popup that closes by itself clears the pointer, so no later report writes to a
          // closed window.
          popup_->SetClosedCallback(BindWeak([this] { popup_ = nullptr; }));
        }
      }
      break;
    case ui::EventType::MouseLeave:
      ClosePopup();
      break;
    default:
      break;
  }
  return true;
}

void TabPreDlcDownload::ClosePopup() {
  if (!popup_) return;
  PreDlcPopupForm* popup = popup_;
  // Cleared before Close, so a callback run during the closing finds no popup and cannot close it
  // twice.
  popup_ = nullptr;
  popup->Close(1);
}

}  // namespace MainComponents
