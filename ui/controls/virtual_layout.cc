/*
 * Chooses at each arrange between plain vertical stacking and placement by the list itself.
 */
#include "ui/controls/virtual_layout.h"

#include "ui/controls/virtual_list_box.h"

namespace ui {

UiSize VirtualLayout::ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) {
  auto* list = dynamic_cast<VirtualListBox*>(owner_);
  // An owner that is not a virtual list is stacked too.
  if (!list || !list->UsesRecycling()) return VLayout::ArrangeChildren(children, rect);
  const UiSize size{rect.Width(), list->ContentHeight()};
  list->ArrangeElements(false);
  return size;
}

}  // namespace ui
