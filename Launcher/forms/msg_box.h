#pragma once

#include <string>

#include "Launcher/forms/modal_dialog.h"
#include "Launcher/game/dialog_requests.h"
#include "ui/controls/button.h"

// The message box: a title, a message, an optional detail line and up to two buttons over its
// owner. "btn_yes" answers 1; "btn_no", "btn_close", Escape and the window manager's close
// answer 0. A button without a caption is hidden; the focus starts on "btn_yes" when it shows,
// else on "btn_no". Closing it clears the model's open-box flag and has the main window refresh
// its buttons. Skin "msgbox/skin.xml". UI thread only; allocate with new.
class MsgBox : public ModalDialog {
 public:
  MsgBox() : ModalDialog("MsgBox", L"msgbox") {}

  // Each text is a string-table id (followed on a language switch) or a literal text.
  DialogText title;
  DialogText content;
  DialogText detail;
  void SetButtonTexts(const std::wstring& noText, const std::wstring& yesText);
  void SetButtonTextIds(const std::wstring& noId, const std::wstring& yesId);

  // Creates and shows the box over |owner|; |swapLook| gives "btn_yes" the look of "btn_no" and
  // the other way round (the answers stay). False when the window could not be made: the object
  // is gone and |onResult| is never called.
  bool ShowModal(platform::WindowHandle owner, ResultCallback onResult, bool swapLook);

 protected:
  void OnInitDialog() override;
  void OnButton(const std::wstring& name) override;
  void OnEnding() override;

 private:
  void SwapButtonLooks();

  bool buttonTextsAreIds_ = false;
  std::wstring noText_;
  std::wstring yesText_;
  ui::Button* noButton_ = nullptr;
  ui::Button* yesButton_ = nullptr;
};
