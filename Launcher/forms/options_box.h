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
  OptionsBox() = default;

  bool contentIsId = true;
  std::wstring content;
  std::wstring groupName;
  bool choicesAreIds = true;
  std::vector<std::wstring> choices;
  int selected = 0;
  bool buttonIsId = true;
  std::wstring buttonText;

 protected:
  std::string GetWindowClassName() const override { return "OptionsBox"; }
  std::wstring GetSkinDirectory() override { return L"optionsbox"; }
  std::wstring GetSkinFileName() override { return L"skin.xml"; }
  void OnInitWindow() override;
  platform::LResult OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                 platform::LParam lparam, bool& handled) override;
  platform::LResult OnKeyDown(platform::MessageId message, platform::WParam wparam,
                              platform::LParam lparam, bool& handled) override;

 private:
  bool OnClick(ui::EventArgs* args);
};
