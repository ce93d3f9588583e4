#pragma once

// The layout of a virtual list: while the data has more rows than the list has elements it
// reports the whole data's height (so the scroll range covers every row) and lets the list
// place its pooled elements; otherwise it stacks them like a vertical layout.

#include "ui/core/vlayout.h"

namespace ui {

class VirtualLayout : public VLayout {
 public:
  UiSize ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) override;
};

}  // namespace ui
