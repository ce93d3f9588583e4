#include "ui/controls/builtin_controls.h"

#include "ui/controls/button.h"
#include "ui/controls/check_box.h"
#include "ui/controls/label.h"
#include "ui/controls/option.h"
#include "ui/controls/progress.h"
#include "ui/controls/rich_edit.h"
#include "ui/controls/scroll_bar.h"
#include "ui/core/skin_builder.h"

namespace ui {

void RegisterBuiltinControls() {
  RegisterBuiltinControl(L"Label", [] { return new Label; });
  RegisterBuiltinControl(L"Button", [] { return new Button; });
  RegisterBuiltinControl(L"Option", [] { return new Option; });
  RegisterBuiltinControl(L"CheckBox", [] { return new CheckBox; });
  RegisterBuiltinControl(L"LabelBox", [] { return new LabelBox; });
  RegisterBuiltinControl(L"ButtonBox", [] { return new ButtonBox; });
  RegisterBuiltinControl(L"OptionBox", [] { return new OptionBox; });
  RegisterBuiltinControl(L"CheckBoxBox", [] { return new CheckBoxBox; });
  RegisterBuiltinControl(L"Progress", [] { return new Progress; });
  RegisterBuiltinControl(L"ScrollBar", [] { return new ScrollBar; });
  RegisterBuiltinControl(L"RichEdit", [] { return new RichEdit; });
}

}  // namespace ui
