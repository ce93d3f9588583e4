/*
 * Fills a skinned box with its texts, turns its two buttons into the answers 1 and 0, and updates
 * the model when it ends. Texts and captions must be set before ShowModal, since OnInitDialog
 * reads them once while the window is being created. The button pointers found there also serve
 * SwapButtonLooks, which is why the swap comes after the base ShowModal.
 */
#include "Launcher/forms/msg_box.h"

#include <utility>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "ui/controls/label.h"

namespace {

void ApplyText(ui::Control* control, const DialogText& text) {
  auto* label = dynamic_cast<ui::Label*>(control);
  // A missing control casts to null and is skipped, so a skin can do without, say, the detail
  // line.
  if (!label) return;
  if (text.isStringId) {
    label->SetTextId(text.value, false);
  } else {
    label->SetText(text.value);
  }
}

}  // namespace

void MsgBox::SetButtonTexts(const std::wstring& noText, const std::wstring& yesText) {
  buttonTextsAreIds_ = false;
  noText_ = noText;
  yesText_ = yesText;
}

void MsgBox::SetButtonTextIds(const std::wstring& noId, const std::wstring& yesId) {
  buttonTextsAreIds_ = true;
  noText_ = noId;
  yesText_ = yesId;
}

bool MsgBox::ShowModal(platform::WindowHandle owner, ResultCallback onResult, bool swapLook) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  // On failure the object is already gone, so no member may be touched on this path.
  if (!ModalDialog::ShowModal(owner, std::move(onResult))) return false;
  if (swapLook) SwapButtonLooks();
  return true;
}

void MsgBox::OnInitDialog() {
  ApplyText(FindControlByName(L"title"), title);
  ApplyText(FindControlByName(L"content"), content);
  ApplyText(FindControlByName(L"detail"), detail);
  yesButton_ = dynamic_cast<ui::Button*>(FindControlByName(L"btn_yes"));
  noButton_ = dynamic_cast<ui::Button*>(FindControlByName(L"btn_no"));
  // If either button is missing, captions, visibility and focus are all left as the skin has them.
  if (!yesButton_ || !noButton_) return;
  if (buttonTextsAreIds_) {
    yesButton_->SetTextId(yesText_, false);
    noButton_->SetTextId(noText_, false);
  } else {
    yesButton_->SetText(yesText_);
    noButton_->SetText(noText_);
  }
  // The test is on the stored string, not on the text an id resolves to.
  yesButton_->SetFadeVisible(!yesText_.empty());
  noButton_->SetFadeVisible(!noText_.empty());
  if (!yesText_.empty()) {
    yesButton_->SetFocus();
  } else {
    noButton_->SetFocus();
  }
}

void MsgBox::SwapButtonLooks() {
  if (!yesButton_ || !noButton_) return;
  for (ui::ControlState state : {ui::kControlStateNormal, ui::kControlStateHot,
                                 ui::kControlStatePushed, ui::kControlStateDisabled}) {
    // Both looks are read before either is written; copying straight across would leave the two
    // buttons alike.
    const std::wstring yesImage = yesButton_->GetStateImage(ui::kStateImageBackground, state);
    const std::wstring noImage = noButton_->GetStateImage(ui::kStateImageBackground, state);
    const std::wstring yesColor = yesButton_->GetStateTextColor(state);
    const std::wstring noColor = noButton_->GetStateTextColor(state);
    yesButton_->SetStateImage(ui::kStateImageBackground, state, noImage);
    noButton_->SetStateImage(ui::kStateImageBackground, state, yesImage);
    yesButton_->SetStateTextColor(state, noColor);
    noButton_->SetStateTextColor(state, yesColor);
  }
}

void MsgBox::OnButton(const std::wstring& name) {
  if (name == L"btn_yes") Finish(DialogEnding::WithAnswer(1));
  if (name == L"btn_no") Finish(DialogEnding::WithAnswer(0));
}

void MsgBox::OnEnding() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel& model = LauncherModel::Instance();
  // Cleared before the message goes out, so the refresh does not find the flag still set by this
  // box.
  model.msgBoxOpen.store(false);
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
}
