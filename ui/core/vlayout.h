#pragma once

#include "ui/core/stack_layout.h"

namespace ui {

// Stacks the children top to bottom; children of height -1 share what the others leave, the
// first of them taking the leftover pixels one each.
class VLayout : public StackLayout {
 public:
  VLayout() : StackLayout(Axis::Vertical) {}
};

}  // namespace ui
