#pragma once

#include <string>
#include <vector>

#include "Launcher/forms/modal_dialog.h"

// The choice box: a question, one radio option per answer (class "btn_radio", all in one
// group) and one button. "btn_ok", Enter (on the focused "btn_ok") and the window manager's close
// answer the selected index (the default one until the player picks another); Escape and
// "btn_close" close it without an answer, and nothing answers after that. Skin
// "optionsbox/skin.xml". UI thread only; allocate with new.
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
  std::optional<DialogEnding> EndingFor(DialogWayOut way) override;
  // Escape stops at the box: the focused "btn_ok" must not take it as a press.
  bool OnEscape() override;
};
