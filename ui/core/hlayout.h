#pragma once

#include "ui/core/stack_layout.h"

namespace ui {

// Places the children left to right; children of width -1 share what the others leave, the
// first of them taking the leftover pixels one each.
class HLayout : public StackLayout {
 public:
  HLayout() : StackLayout(Axis::Horizontal) {}
};

}  // namespace ui
