/*
 * Pairs the class names used in skins with factories that build the matching controls. One call
 * enters the whole set. Each factory is a lambda without captures, so an entry carries no state of
 * its own, and each run makes a fresh control that the caller receives as a unique_ptr. Several
 * names may lead to the same class and differ just in the layout handed to its constructor.
 */
#include "ui/controls/builtin_controls.h"

#include <memory>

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

// The names are all distinct, so no entry replaces another within this list.
void RegisterBuiltinControls() {
  RegisterBuiltinControl(L"Label", [] { return std::make_unique<Label>(); });
  RegisterBuiltinControl(L"Button", [] { return std::make_unique<Button>(); });
  RegisterBuiltinControl(L"Option", [] { return std::make_unique<Option>(); });
  RegisterBuiltinControl(L"CheckBox", [] { return std::make_unique<CheckBox>(); });
  RegisterBuiltinControl(L"LabelBox", [] { return std::make_unique<LabelBox>(); });
  // ButtonBox and CheckBoxBox are the templates behind Button and CheckBox, instantiated over Box
  // instead of Control, so they keep the same click and selection behaviour.
  RegisterBuiltinControl(L"ButtonBox", [] { return std::make_unique<ButtonBox>(); });
  RegisterBuiltinControl(L"OptionBox", [] { return std::make_unique<OptionBox>(); });
  RegisterBuiltinControl(L"CheckBoxBox", [] { return std::make_unique<CheckBoxBox>(); });
  RegisterBuiltinControl(L"Progress", [] { return std::make_unique<Progress>(); });
  RegisterBuiltinControl(L"ScrollBar", [] { return std::make_unique<ScrollBar>(); });
  RegisterBuiltinControl(L"Combo", [] { return std::make_unique<Combo>(); });
  RegisterBuiltinControl(L"Slider", [] { return std::make_unique<Slider>(); });
  RegisterBuiltinControl(L"CircleProgress", [] { return std::make_unique<CircleProgress>(); });
  RegisterBuiltinControl(L"ListBox", [] { return std::make_unique<ListBox>(); });
  // VListBox, HListBox and TileListBox all yield a plain ListBox. The layout object passed in
  // makes the difference, and the list takes ownership of it through the unique_ptr.
  RegisterBuiltinControl(L"VListBox",
                         [] { return std::make_unique<ListBox>(std::make_unique<VLayout>()); });
  RegisterBuiltinControl(L"HListBox",
                         [] { return std::make_unique<ListBox>(std::make_unique<HLayout>()); });
  RegisterBuiltinControl(L"TileListBox",
                         [] { return std::make_unique<ListBox>(std::make_unique<TileLayout>()); });
  RegisterBuiltinControl(L"ListContainerElement",
                         [] { return std::make_unique<ListContainerElement>(); });
  RegisterBuiltinControl(L"VirtualListBox", [] { return std::make_unique<VirtualListBox>(); });
  RegisterBuiltinControl(L"TreeView", [] { return std::make_unique<TreeView>(); });
  RegisterBuiltinControl(L"TreeNode", [] { return std::make_unique<TreeNode>(); });
  RegisterBuiltinControl(L"TabBox", [] { return std::make_unique<TabBox>(); });
  // The tab boxes follow the same pattern: HTabBox and VTabBox are TabBox objects with an explicit
  // layout, while TabBox uses its default constructor.
  RegisterBuiltinControl(L"HTabBox",
                         [] { return std::make_unique<TabBox>(std::make_unique<HLayout>()); });
  RegisterBuiltinControl(L"VTabBox",
                         [] { return std::make_unique<TabBox>(std::make_unique<VLayout>()); });
  RegisterBuiltinControl(L"RichEdit", [] { return std::make_unique<RichEdit>(); });
}

}  // namespace ui
