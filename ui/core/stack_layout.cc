/*
 * Lays out visible, non-floating children in one row or one column, with the same arithmetic for
 * both directions. AxisView turns widths, heights and rectangle sides into main and cross values,
 * and its Size and Rect turn results back. Arranging walks the children twice: the first walk,
 * through VisitStacked, adds up fixed sizes, margins and gaps to find the stretch share, and the
 * second measures again and sets positions. Measuring is a single VisitStacked walk that moves
 * nothing and adds the padding. Both calls take the axis and child margin from the layout and keep
 * nothing from one call to the next.
 */
#include "ui/core/stack_layout.h"

#include <algorithm>

#include "ui/core/control.h"

namespace ui {

namespace {

// Sizes and rectangles seen along the stacking axis ("main") and across it ("cross"), so one
// algorithm serves both directions. A margin or padding rectangle reads the same way: its main
// start is the left (horizontal) or top (vertical) side.
class AxisView {
 public:
  explicit AxisView(StackLayout::Axis axis) : horizontal_(axis == StackLayout::Axis::Horizontal) {}

  int Main(const UiSize& s) const { return horizontal_ ? s.cx : s.cy; }
  int Cross(const UiSize& s) const { return horizontal_ ? s.cy : s.cx; }
  // The inverse of Main and Cross: main 30 and cross 10 give 30 wide by 10 high horizontally, but
  // 10 wide by 30 high vertically.
  UiSize Size(int main, int cross) const {
    return horizontal_ ? UiSize{main, cross} : UiSize{cross, main};
  }

  int MainStart(const UiRect& r) const { return horizontal_ ? r.left : r.top; }
  int MainEnd(const UiRect& r) const { return horizontal_ ? r.right : r.bottom; }
  int CrossStart(const UiRect& r) const { return horizontal_ ? r.top : r.left; }
  int CrossEnd(const UiRect& r) const { return horizontal_ ? r.bottom : r.right; }
  UiRect Rect(int mainStart, int crossStart, const UiSize& size) const {
    const int main = Main(size);
    const int cross = Cross(size);
    return horizontal_ ? UiRect{mainStart, crossStart, mainStart + main, crossStart + cross}
                       : UiRect{crossStart, mainStart, crossStart + cross, mainStart + main};
  }

  int ClampMain(const Control& c, int v) const {
    return horizontal_ ? c.ClampWidth(v) : c.ClampHeight(v);
  }
  int ClampCross(const Control& c, int v) const {
    return horizontal_ ? c.ClampHeight(v) : c.ClampWidth(v);
  }

  enum class Place { Start, Center, End };
  Place CrossPlace(const Control& c) const {
    if (horizontal_) {
      const VAlign a = c.GetVAlign();
      // Centre is the fallback for whatever is neither of the two edge alignments; the vertical
      // branch below does the same.
      return a == VAlign::Top ? Place::Start : (a == VAlign::Bottom ? Place::End : Place::Center);
    }
    const HAlign a = c.GetHAlign();
    return a == HAlign::Left ? Place::Start : (a == HAlign::Right ? Place::End : Place::Center);
  }

 private:
  bool horizontal_;
};

// Calls |visit|(child, size, margin) for every child that takes part in the stacking (visible and
// not floating), measured within |available|; how many there were.
template <typename Visit>
int VisitStacked(const std::vector<Control*>& children, const UiSize& available, Visit visit) {
  int count = 0;
  for (Control* child : children) {
    // Must skip the same children as the placing loop in ArrangeChildren, or the gaps and shares
    // counted here no longer fit what is placed.
    if (!child->IsVisible() || child->IsFloat()) continue;
    visit(*child, child->MeasureSize(available), child->GetMargin());
    ++count;
  }
  return count;
}

}  // namespace

// Positions are absolute, starting from the corner of `rect`. The returned size is what the
// children needed, which can exceed `rect`; no padding is added to it.
UiSize StackLayout::ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) {
  const AxisView axis(axis_);
  const UiSize extent{rect.Width(), rect.Height()};
  const int mainExtent = axis.Main(extent);
  const int crossExtent = axis.Cross(extent);

  // First pass: what the fixed children and all margins take, and how many children stretch.
  int fixedTotal = 0;
  int stretching = 0;
  const int estimated =
      VisitStacked(children, extent, [&](Control& child, const UiSize& size, const UiRect& margin) {
        fixedTotal += axis.MainStart(margin) + axis.MainEnd(margin);
        if (axis.Main(size) == kSizeStretch) {
          ++stretching;
        } else {
          // Clamped just as in the second pass, so a minimum or maximum on a fixed child is
          // already out of the room left to share.
          fixedTotal += axis.ClampMain(child, axis.Main(size));
        }
      });
  // Gaps lie between children, so n children have n - 1 of them; the guard keeps an empty stack
  // from subtracting a gap.
  if (estimated > 1) fixedTotal += (estimated - 1) * childMargin_;
  int share = 0;
  int leftover = 0;
  if (stretching > 0) {
    // With an extent of 100, nothing fixed and three stretching children, the share is 33 and the
    // leftover 1, giving 34, 33 and 33. If the fixed part is 130, the share stops at 0 and the
    // leftover is negative, so no child gets an extra pixel below.
    share = std::max(0, (mainExtent - fixedTotal) / stretching);
    leftover = mainExtent - stretching * share - fixedTotal;
  }

  // Second pass: place them, each measured against what is left of the main extent.
  int position = axis.MainStart(rect);
  int remaining = mainExtent;
  int neededMain = 0;
  int neededCross = 0;
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    // A floating child is placed on its own and takes no room in the stack.
    if (child->IsFloat()) PlaceFloatingChild(child, rect);
    if (child->IsFloat()) continue;
    const UiRect margin = child->GetMargin();
    const int mainBefore = axis.MainStart(margin);
    const int mainAfter = axis.MainEnd(margin);
    const int crossBefore = axis.CrossStart(margin);
    const int crossAfter = axis.CrossEnd(margin);
    remaining -= mainBefore;
    // Measured a second time because the room shrinks as children are placed; the first pass
    // offered each child the full extent.
    const UiSize measured = child->MeasureSize(axis.Size(remaining, crossExtent));
    int main = axis.Main(measured);
    if (main == kSizeStretch) {
      main = share;
      if (leftover > 0) {
        ++main;
        --leftover;
      }
    }
    main = axis.ClampMain(*child, main);
    int cross = axis.Cross(measured);
    if (cross == kSizeStretch) cross = crossExtent - crossBefore - crossAfter;
    // Margins wider than the rectangle make the stretched size negative; it is cut to 0 before the
    // control's own limits apply.
    if (cross < 0) cross = 0;
    cross = axis.ClampCross(*child, cross);
    int crossStart = 0;
    switch (axis.CrossPlace(*child)) {
      case AxisView::Place::Start:
        crossStart = axis.CrossStart(rect) + crossBefore;
        break;
      case AxisView::Place::End:
        crossStart = axis.CrossEnd(rect) - crossAfter - cross;
        break;
      case AxisView::Place::Center:
        // Centres between the margins: with extent 100, margins 10 and 20 and a size of 30, the
        // offset is 30, so the child spans 30 to 60 within the free band from 10 to 80.
        crossStart = axis.CrossStart(rect) + (crossExtent + crossBefore - crossAfter - cross) / 2;
        break;
    }
    child->SetPos(axis.Rect(position + mainBefore, crossStart, axis.Size(main, cross)));
    // The gap is added after the last child too, which does no harm because the position is not
    // read after the loop.
    position += mainBefore + main + mainAfter + childMargin_;
    remaining -= main + mainAfter + childMargin_;
    neededMain += mainBefore + main + mainAfter;
    neededCross = std::max(neededCross, cross);
  }
  if (estimated > 1) neededMain += (estimated - 1) * childMargin_;
  return axis.Size(neededMain, neededCross);
}

UiSize StackLayout::MeasureChildren(const std::vector<Control*>& children,
                                    const UiSize& available) {
  const AxisView axis(axis_);
  int main = 0;
  int cross = 0;
  const int count = VisitStacked(
      children, available, [&](Control& child, const UiSize& size, const UiRect& margin) {
        main +=
            axis.ClampMain(child, axis.Main(size)) + axis.MainStart(margin) + axis.MainEnd(margin);
        cross = std::max(cross, axis.ClampCross(child, axis.Cross(size)) + axis.CrossStart(margin) +
                                    axis.CrossEnd(margin));
      });
  if (count > 1) main += (count - 1) * childMargin_;
  const UiSize content = axis.Size(main, cross);
  return {content.cx + padding_.left + padding_.right, content.cy + padding_.top + padding_.bottom};
}

}  // namespace ui
