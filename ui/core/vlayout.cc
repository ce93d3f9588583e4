/*
 * Places children one below another in a rectangle and works out the size such a stack wants.
 * Arranging takes two passes: the first adds up what fixed heights, margins and gaps use and
 * counts the stretching children, the second measures again and sets positions. Hidden children
 * take no room, and floating ones are placed apart from the stack.
 */
#include "ui/core/vlayout.h"

#include <algorithm>

#include "ui/core/control.h"

namespace ui {

UiSize VLayout::ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) {
  const int width = rect.Width();
  const int height = rect.Height();
  int fixedTotal = 0;
  int stretching = 0;
  int estimated = 0;
  for (Control* child : children) {
    if (!child->IsVisible() || child->IsFloat()) continue;
    const UiSize size = child->MeasureSize({width, height});
    const UiRect margin = child->GetMargin();
    if (size.cy == kSizeStretch) {
      ++stretching;
      fixedTotal += margin.top + margin.bottom;
    } else {
      fixedTotal += child->ClampHeight(size.cy) + margin.top + margin.bottom;
    }
    ++estimated;
  }
  if (estimated > 1) fixedTotal += (estimated - 1) * childMargin_;
  int stretchHeight = 0;
  int leftover = 0;
  if (stretching > 0) {
    // A height of 100 with 30 fixed and three stretching children gives 70 / 3 = 23 each and a
    // leftover of 1, so before clamping the heights are 24, 23 and 23. When the fixed part exceeds
    // the height, the share is 0 and the leftover negative, so no child gets an extra pixel.
    stretchHeight = std::max(0, (height - fixedTotal) / stretching);
    leftover = height - stretching * stretchHeight - fixedTotal;
  }

  int y = rect.top;
  int remaining = height;
  int neededWidth = 0;
  int neededHeight = 0;
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      PlaceFloatingChild(child, rect);
      continue;
    }
    const UiRect margin = child->GetMargin();
    remaining -= margin.top;
    // Measured against the height still free below its top margin, so the answer can differ from
    // the first pass, which offered the whole height.
    UiSize size = child->MeasureSize({width, remaining});
    if (size.cy == kSizeStretch) {
      size.cy = stretchHeight;
      if (leftover > 0) {
        ++size.cy;
        --leftover;
      }
    }
    size.cy = child->ClampHeight(size.cy);
    if (size.cx == kSizeStretch) size.cx = width - margin.left - margin.right;
    if (size.cx < 0) size.cx = 0;
    size.cx = child->ClampWidth(size.cx);
    int x = 0;
    switch (child->GetHAlign()) {
      case HAlign::Left:
        x = rect.left + margin.left;
        break;
      case HAlign::Right:
        x = rect.right - margin.right - size.cx;
        break;
      case HAlign::Center:
        // Centres between the margins: with a width of 100, a left margin of 10 and a child of 40,
        // (100 + 10 - 40) / 2 gives 35, which leaves 25 free on both sides.
        x = rect.left + (width + margin.left - margin.right - size.cx) / 2;
        break;
    }
    const int top = y + margin.top;
    child->SetPos({x, top, x + size.cx, top + size.cy});
    y += margin.top + size.cy + margin.bottom + childMargin_;
    remaining -= size.cy + margin.bottom + childMargin_;
    neededHeight += margin.top + size.cy + margin.bottom;
    neededWidth = std::max(neededWidth, size.cx);
  }
  if (estimated > 1) neededHeight += (estimated - 1) * childMargin_;
  return {neededWidth, neededHeight};
}

UiSize VLayout::MeasureChildren(const std::vector<Control*>& children, const UiSize& available) {
  int width = 0;
  int height = 0;
  int count = 0;
  for (Control* child : children) {
    if (!child->IsVisible() || child->IsFloat()) continue;
    const UiSize size = child->MeasureSize(available);
    const UiRect margin = child->GetMargin();
    width = std::max(width, child->ClampWidth(size.cx) + margin.left + margin.right);
    height += child->ClampHeight(size.cy) + margin.top + margin.bottom;
    ++count;
  }
  if (count > 1) height += (count - 1) * childMargin_;
  return {width + padding_.left + padding_.right, height + padding_.top + padding_.bottom};
}

}  // namespace ui
