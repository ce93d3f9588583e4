#pragma once

#include "ui/core/layout.h"

namespace ui {

// Stacks the children top to bottom; children of height -1 share what the others leave, the
// first of them taking the leftover pixels one each.
class VLayout : public Layout {
 public:
  UiSize ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) override;
  UiSize MeasureChildren(const std::vector<Control*>& children, const UiSize& available) override;
};

}  // namespace ui
