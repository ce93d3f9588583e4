/*
 * Starts a pre-download from a click and offers it under one of two looks, chosen by whether the
 * model reports one in progress. A click on the hint box is passed to the button, so both ways end
 * in OnButtonClick. That refuses while the main update is busy, goes on at once when a
 * pre-download is in progress, and otherwise waits for the confirmation window before
 * StartPreDownload. The button then stays disabled until Refresh enables it.
 */
#include "Launcher/forms/tab_predlc_before.h"

#include "Launcher/forms/predlc_form.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "analytics/analytics_reports.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"

namespace MainComponents {

namespace {

using Label = ui::LabelTemplate<ui::Control>;

// The hint box's labels hang below it, so their clicks bubble through it.
void AdoptLabels(ui::Box* hint, ui::Control* first, ui::Control* second) {
  for (ui::Control* label : {first, second}) {
    if (label) label->SetWindowAndParent(hint->GetWindow(), hint, false);
  }
}

bool InsideOf(ui::Control* sender, ui::Box* box) {
  // The walk begins at the sender itself, so the box counts as inside itself; a null sender gives
  // false.
  for (ui::PlaceHolder* at = sender; at; at = at->GetParent()) {
    if (at == box) return true;
  }
  return false;
}

}  // namespace

void TabPreDlcBefore::InitPanel() {
  info_ = FindSubControl(L"text_info");
  button_ = FindSubControl(L"btn_download_ctrl");
  hint_ = dynamic_cast<ui::Box*>(FindSubControl(L"box_hint"));
  if (button_) {
    button_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                  return OnButtonClick(args);
                                }));
  }
  if (hint_) {
    AdoptLabels(hint_, info_, FindSubControl(L"text_title"));
    hint_->AttachBubbledEventHandler(
        ui::EventType::Click, BindWeak([this](ui::EventArgs* args) { return OnHintClick(args); }));
  }
  // Comes last, since it needs the label and the button found above to set the first look.
  Refresh(0);
}

void TabPreDlcBefore::ForgetControls() {
  info_ = nullptr;
  button_ = nullptr;
  hint_ = nullptr;
}

int TabPreDlcBefore::StatusForGame() const { return kGamePreDownloadAvailable; }

void TabPreDlcBefore::Refresh(int) {
  auto* label = dynamic_cast<Label*>(info_);
  if (!label || !button_) return;
  button_->SetEnabled(true);
  if (LauncherModel::Instance().IsPreDownloadInProgress()) {
    ApplyButtonClass(button_, L"btn_continue_predlc");
    label->SetTextId(L"STRING_PREDLC_CONTINUE");
  } else {
    ApplyButtonClass(button_, L"btn_download_predlc");
    label->SetTextId(L"STRING_PREDLC_BEFORE");
  }
}

bool TabPreDlcBefore::OnHintClick(ui::EventArgs* args) {
  // The button's own click bubbles here too when a skin puts it inside the box.
  if (!button_ || !hint_ || args->sender == button_ || !InsideOf(args->sender, hint_)) return true;
  // As if the button itself had been clicked.
  if (button_->IsEnabled()) button_->Activate();
  return true;
}

bool TabPreDlcBefore::OnButtonClick(ui::EventArgs*) {
  if (IsMainUpdateBusy()) {
    ShowOccupiedBox();
    return true;
  }
  if (LauncherModel::Instance().IsPreDownloadInProgress()) {
    StartPreDownload();
    return true;
  }
  PreDlcForm::Open(BindWeak([this](int result) { OnPreDlcConfirmed(result); }));
  return true;
}

void TabPreDlcBefore::OnPreDlcConfirmed(int result) {
  if (result == 0) return;
  // The main update may have begun while the confirmation window was open, so the test in
  // OnButtonClick is repeated.
  if (IsMainUpdateBusy()) {
    ShowOccupiedBox();
    return;
  }
  StartPreDownload();
  // Sent only for a confirmed new start; the continue path in OnButtonClick does not come through
  // here.
  TrackLauncherEvent(LauncherModel::Instance(), "", "", "", "", "pre_install", false);
}

void TabPreDlcBefore::StartPreDownload() {
  if (button_) button_->SetEnabled(false);
  LauncherModel& model = LauncherModel::Instance();
  // The flag is set before the call, so whatever the call starts already finds the request.
  model.preDownloadRequested.store(true);
  model.StartPreDownload();
}

}  // namespace MainComponents
