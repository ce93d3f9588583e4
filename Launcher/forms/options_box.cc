/*
 * Builds one radio option per entry of choices and keeps the picked index in selected, which is
 * the value every answer carries. Each option stores its own index as its data id, and its Select
 * handler parses that back. The public fields must be filled before the box is shown, since
 * OnInitDialog reads them once to build the controls.
 */
#include "Launcher/forms/options_box.h"

#include <string>

#include "ui/controls/button.h"
#include "ui/controls/option.h"
#include "ui/core/vbox.h"

void OptionsBox::OnInitDialog() {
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
      // The preset is marked before the handler is attached, so marking it cannot run the handler,
      // which needs a numeric data id. With selected at 1, the second option is marked; an index
      // outside choices marks none.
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

void OptionsBox::OnButton(const std::wstring& name) {
  if (name == L"btn_ok") Finish(DialogEnding::WithAnswer(selected));
}

std::optional<DialogEnding> OptionsBox::EndingFor(DialogWayOut way) {
  switch (way) {
    case DialogWayOut::kCloseButton:
    case DialogWayOut::kEscape:
      return DialogEnding::WithoutAnswer();
    case DialogWayOut::kWindowClose:
      return DialogEnding::WithAnswer(selected);
    case DialogWayOut::kEnter:
      break;
  }
  return std::nullopt;
}

bool OptionsBox::OnEscape() {
  EndBy(DialogWayOut::kEscape);
  return true;
}
