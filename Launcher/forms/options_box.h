#pragma once

#include <string>
#include <vector>

#include "Launcher/forms/modal_dialog.h"

// The choice box: a question, one radio option per answer (class "btn_radio", all in one
// group) and one button. "btn_ok" and the window manager's close answer the selected index
// (the default one until the player picks another); Escape and "btn_close" close it without an
// answer. Skin "optionsbox/skin.xml". UI thread only; allocate with new.
class OptionsBox : public ModalDialog {
 public:
  OptionsBox() : ModalDialog("OptionsBox", L"optionsbox") {}

  bool contentIsId = true;
  std::wstring content;
  std::wstring groupName;
  bool choicesAreIds = true;
  std::vector<std::wstring> choices;
  int selected = 0;
  bool buttonIsId = true;
  std::wstring buttonText;

 protected:
  void OnInitDialog() override;
  void OnButton(const std::wstring& name) override;
  // "btn_close" and Escape close without an answer; the window manager's close answers.
  void Dismiss() override;
  void OnCloseRequest() override;
  bool OnEscape() override;
};
