#pragma once

#include <vector>

#include "ui/core/layout.h"

namespace ui {

// Stacks the children one after another along one axis, child margin apart. Children whose size
// along the axis is -1 (stretch) share what the others and the margins leave, the first of them
// taking the leftover pixels one each; a minimum or maximum then clamps a share without handing
// the difference on. Across the axis a child of size -1 fills the rectangle less its margins and
// is placed by its own alignment. Floating children are placed on their own. UI thread only.
class StackLayout : public Layout {
 public:
  enum class Axis { Horizontal, Vertical };

  UiSize ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) override;
  UiSize MeasureChildren(const std::vector<Control*>& children, const UiSize& available) override;

 protected:
  explicit StackLayout(Axis axis) : axis_(axis) {}

 private:
  const Axis axis_;
};

}  // namespace ui
