#include "ui/controls/builtin_controls.h"

#include "ui/controls/button.h"
#include "ui/controls/check_box.h"
#include "ui/controls/circle_progress.h"
#include "ui/controls/combo.h"
#include "ui/controls/label.h"
#include "ui/controls/list_box.h"
#include "ui/controls/list_container_element.h"
#include "ui/controls/option.h"
#include "ui/controls/progress.h"
#include "ui/controls/rich_edit.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/slider.h"
#include "ui/controls/tab_box.h"
#include "ui/controls/tree_node.h"
#include "ui/controls/tree_view.h"
#include "ui/controls/virtual_list_box.h"
#include "ui/core/hlayout.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tile_layout.h"
#include "ui/core/vlayout.h"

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
  RegisterBuiltinControl(L"Combo", [] { return new Combo; });
  RegisterBuiltinControl(L"Slider", [] { return new Slider; });
  RegisterBuiltinControl(L"CircleProgress", [] { return new CircleProgress; });
  RegisterBuiltinControl(L"ListBox", [] { return new ListBox; });
  RegisterBuiltinControl(L"VListBox", [] { return new ListBox(std::make_unique<VLayout>()); });
  RegisterBuiltinControl(L"HListBox", [] { return new ListBox(std::make_unique<HLayout>()); });
  RegisterBuiltinControl(L"TileListBox",
                         [] { return new ListBox(std::make_unique<TileLayout>()); });
  RegisterBuiltinControl(L"ListContainerElement", [] { return new ListContainerElement; });
  RegisterBuiltinControl(L"VirtualListBox", [] { return new VirtualListBox; });
  RegisterBuiltinControl(L"TreeView", [] { return new TreeView; });
  RegisterBuiltinControl(L"TreeNode", [] { return new TreeNode; });
  RegisterBuiltinControl(L"TabBox", [] { return new TabBox; });
  RegisterBuiltinControl(L"HTabBox", [] { return new TabBox(std::make_unique<HLayout>()); });
  RegisterBuiltinControl(L"VTabBox", [] { return new TabBox(std::make_unique<VLayout>()); });
  RegisterBuiltinControl(L"RichEdit", [] { return new RichEdit; });
}

}  // namespace ui
