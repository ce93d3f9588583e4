#include "Launcher/forms/options_box.h"

#include <string>

#include "platform/window_constants.h"
#include "ui/controls/button.h"
#include "ui/controls/option.h"
#include "ui/core/box.h"
#include "ui/core/vbox.h"

void OptionsBox::OnInitWindow() {
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot())) {
    root->AttachBubbledEventHandler(
        ui::EventType::Click, BindWeak([this](ui::EventArgs* args) { return OnClick(args); }));
  }
  if (auto* label = dynamic_cast<ui::Label*>(FindControlByName(L"content"))) {
    if (contentIsId) {
      label->SetTextId(content, false);
    } else {
      label->SetText(content);
    }
  }
  if (auto* list = dynamic_cast<ui::VBox*>(FindControlByName(L"option_vlist"))) {
    for (size_t i = 0; i < choices.size(); ++i) {
      auto* option = new ui::Option;
      option->ApplyClasses(L"btn_radio");
      option->SetGroup(groupName);
      if (choicesAreIds) {
        option->SetTextId(choices[i], false);
      } else {
        option->SetText(choices[i]);
      }
      list->AddAt(option, static_cast<int>(i));
      option->SetSelected(static_cast<int>(i) == selected, false);
      option->SetDataId(std::to_wstring(i));
      option->AttachEventHandler(ui::EventType::Select, BindWeak([this](ui::EventArgs* args) {
                                   if (args->sender) {
                                     selected = std::stoi(args->sender->GetDataId());
                                   }
                                   return true;
                                 }));
    }
  }
  if (auto* ok = dynamic_cast<ui::Button*>(FindControlByName(L"btn_ok"))) {
    if (buttonIsId) {
      ok->SetTextId(buttonText, false);
    } else {
      ok->SetText(buttonText);
    }
    ok->SetFocus();
  }
}

bool OptionsBox::OnClick(ui::EventArgs* args) {
  if (!args->sender) return true;
  const std::wstring& name = args->sender->GetName();
  if (name == L"btn_ok") {
    Finish(selected);
  } else if (name == L"btn_close") {
    Close(0);
  }
  return true;
}

platform::LResult OptionsBox::OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                           platform::LParam lparam, bool& handled) {
  if ((wparam & 0xFFF0) == platform::SC_CLOSE) {
    Finish(selected);
    return 0;
  }
  return ModalDialog::OnSysCommand(message, wparam, lparam, handled);
}

platform::LResult OptionsBox::OnKeyDown(platform::MessageId /*message*/, platform::WParam wparam,
                                        platform::LParam /*lparam*/, bool& handled) {
  if (wparam == platform::VK_ESCAPE) {
    Close(0);
    return 0;
  }
  handled = false;
  return 0;
}
