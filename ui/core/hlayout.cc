/*
 * Lays children out in a row in two passes. The first adds up what the fixed children, margins and
 * gaps need and counts the children that stretch; the second divides the rest among those and sets
 * each position. Floating children take no room in the row and are placed separately, and hidden
 * ones are skipped.
 */
#include "ui/core/hlayout.h"

#include <algorithm>

#include "ui/core/control.h"

namespace ui {

UiSize HLayout::ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) {
  const int width = rect.Width();
  const int height = rect.Height();
  int fixedTotal = 0;
  int stretching = 0;
  int estimated = 0;
  for (Control* child : children) {
    if (!child->IsVisible() || child->IsFloat()) continue;
    const UiSize size = child->MeasureSize({width, height});
    const UiRect margin = child->GetMargin();
    if (size.cx == kSizeStretch) {
      ++stretching;
      fixedTotal += margin.left + margin.right;
    } else {
      fixedTotal += child->ClampWidth(size.cx) + margin.left + margin.right;
    }
    ++estimated;
  }
  if (estimated > 1) fixedTotal += (estimated - 1) * childMargin_;
  int stretchWidth = 0;
  int leftover = 0;
  if (stretching > 0) {
    // Integer division loses pixels, which leftover keeps: 100 free pixels for three children give
    // 33 each and 1 over, so the widths are 34, 33 and 33. When the fixed part is already too
    // wide, the share is 0 and leftover is not positive, so nothing is added.
    stretchWidth = std::max(0, (width - fixedTotal) / stretching);
    leftover = width - stretching * stretchWidth - fixedTotal;
  }

  int x = rect.left;
  int remaining = width;
  int neededWidth = 0;
  int neededHeight = 0;
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      PlaceFloatingChild(child, rect);
      continue;
    }
    const UiRect margin = child->GetMargin();
    remaining -= margin.left;
    UiSize size = child->MeasureSize({remaining, height});
    if (size.cx == kSizeStretch) {
      size.cx = stretchWidth;
      if (leftover > 0) {
        ++size.cx;
        --leftover;
      }
    }
    // What the clamp takes from or adds to a stretched share is not redistributed to the other
    // children.
    size.cx = child->ClampWidth(size.cx);
    if (size.cy == kSizeStretch) size.cy = height - margin.top - margin.bottom;
    if (size.cy < 0) size.cy = 0;
    size.cy = child->ClampHeight(size.cy);
    int y = 0;
    switch (child->GetVAlign()) {
      case VAlign::Top:
        y = rect.top + margin.top;
        break;
      case VAlign::Bottom:
        y = rect.bottom - margin.bottom - size.cy;
        break;
      case VAlign::Center:
        // Centres between the margins: height 100, top margin 10 and child height 40 give an
        // offset of (100 + 10 - 40) / 2 = 35.
        y = rect.top + (height + margin.top - margin.bottom - size.cy) / 2;
        break;
    }
    const int left = x + margin.left;
    child->SetPos({left, y, left + size.cx, y + size.cy});
    x += margin.left + size.cx + margin.right + childMargin_;
    remaining -= size.cx + margin.right + childMargin_;
    neededWidth += margin.left + size.cx + margin.right;
    neededHeight = std::max(neededHeight, size.cy);
  }
  if (estimated > 1) neededWidth += (estimated - 1) * childMargin_;
  return {neededWidth, neededHeight};
}

UiSize HLayout::MeasureChildren(const std::vector<Control*>& children, const UiSize& available) {
  int width = 0;
  int height = 0;
  int count = 0;
  for (Control* child : children) {
    if (!child->IsVisible() || child->IsFloat()) continue;
    const UiSize size = child->MeasureSize(available);
    const UiRect margin = child->GetMargin();
    width += child->ClampWidth(size.cx) + margin.left + margin.right;
    height = std::max(height, child->ClampHeight(size.cy) + margin.top + margin.bottom);
    ++count;
  }
  // Gaps lie only between children, so three children have two.
  if (count > 1) width += (count - 1) * childMargin_;
  return {width + padding_.left + padding_.right, height + padding_.top + padding_.bottom};
}

}  // namespace ui
