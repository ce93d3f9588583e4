/*
 * Places a box's visible children in equal columns, row after row. SetAttribute stores the item
 * size or column count and has the owner arranged again; ArrangeChildren then sets each child's
 * position, while MeasureChildren estimates the height from a child count and the first child's
 * fixed height. Both passes can rewrite the shared columns_ from the item width, which therefore
 * wins over a "columns" value.
 */
#include "ui/core/tile_layout.h"

#include <algorithm>

#include "base/strings/dpi_manager.h"
#include "ui/core/box.h"

namespace ui {

namespace {

// Rows are measured with no height limit.
constexpr int kUnlimitedRowHeight = 9999;

}  // namespace

bool TileLayout::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"itemsize") {
    const std::vector<int> n = ReadNumberList(value, 2);
    const DpiManager& dpi = DpiManager::Instance();
    const UiSize size{dpi.ScaleValue(n[0]), dpi.ScaleValue(n[1])};
    // Compared after DPI scaling, so setting the same size again causes no new arrange.
    if (size.cx != itemSize_.cx || size.cy != itemSize_.cy) {
      itemSize_ = size;
      ArrangeOwner();
    }
    return true;
  }
  if (name == L"columns") {
    const int columns = ReadNumberList(value, 1)[0];
    // Zero or a negative count is ignored and the old one stays, yet the attribute counts as
    // handled and does not reach Layout.
    if (columns > 0) {
      columns_ = columns;
      ArrangeOwner();
    }
    return true;
  }
  return Layout::SetAttribute(name, value);
}

UiSize TileLayout::ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) {
  const int width = rect.Width();
  if (itemSize_.cx > 0) columns_ = width / itemSize_.cx;
  // A box narrower than one item still gets a column; the divisions below need a nonzero count.
  if (columns_ == 0) columns_ = 1;
  const int tileWidth = width / columns_;
  // Pixels the integer division drops: width 100 in 3 columns gives tiles of 33 with 1 left over,
  // so each row's tiles are 34, 33 and 33 wide.
  const int rowLeftover = width - tileWidth * columns_;
  int leftover = rowLeftover;
  int cursorX = rect.left;
  int cursorY = rect.top;
  int index = 0;
  int rowHeight = 0;
  int neededBottom = rect.top;
  bool placed = false;
  // Holds just the children that take a tile, so flowIndex plus a column finds the rest of a row
  // without meeting hidden or floating ones.
  std::vector<Control*> flow;
  for (Control* child : children) {
    if (child->IsVisible() && !child->IsFloat()) flow.push_back(child);
  }
  size_t flowIndex = 0;
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      PlaceFloatingChild(child, rect);
      continue;
    }
    UiRect tile{cursorX, cursorY, cursorX + tileWidth, cursorY};
    if (leftover > 0) {
      ++tile.right;
      --leftover;
    }
    if (index % columns_ == 0) {
      // The row's height: the tallest of its children at the width each tile gives.
      rowHeight = 0;
      for (int col = 0; col < columns_ && flowIndex + col < flow.size(); ++col) {
        Control* item = flow[flowIndex + col];
        const UiRect margin = item->GetMargin();
        int available = tileWidth - margin.left - margin.right;
        if (col == 0 || col == columns_ - 1) {
          available -= childMargin_ / 2;
        } else {
          available -= childMargin_;
        }
        available = child->ClampWidth(available);
        UiSize size = item->MeasureSize({available, kUnlimitedRowHeight});
        const int h = child->ClampHeight(size.cy);
        rowHeight = std::max(rowHeight, h + margin.top + margin.bottom);
      }
    }
    const UiRect margin = child->GetMargin();
    UiRect inner{tile.left + margin.left + childMargin_ / 2, cursorY + margin.top,
                 tile.right - margin.right - childMargin_ / 2, cursorY + rowHeight};
    UiSize size = child->MeasureSize({inner.Width(), inner.Height()});
    // Stretch is a marker, not a length, so it becomes the room inside the tile before the clamps
    // apply the child's limits.
    if (size.cx == kSizeStretch) size.cx = inner.Width();
    if (size.cy == kSizeStretch) size.cy = inner.Height();
    size.cx = child->ClampWidth(size.cx);
    size.cy = child->ClampHeight(size.cy);
    const int x = (inner.left + inner.right - size.cx) / 2;
    const int y = (inner.top + inner.bottom - size.cy) / 2;
    child->SetPos({x, y, x + size.cx, y + size.cy});
    // The last row's bottom, without the gap that follows a full row.
    neededBottom = inner.bottom;
    placed = true;
    ++index;
    ++flowIndex;
    if (index % columns_ == 0) {
      cursorX = rect.left;
      cursorY += rowHeight + childMargin_;
      rowHeight = 0;
      leftover = rowLeftover;
    } else {
      cursorX = tile.right;
    }
  }
  return {width, placed ? neededBottom - rect.top : 0};
}

UiSize TileLayout::MeasureChildren(const std::vector<Control*>& children, const UiSize& available) {
  UiSize size{0, 0};
  if (owner_) size.cx = owner_->Control::MeasureSize(available).cx;
  if (itemSize_.cx > 0 && owner_) columns_ = owner_->GetFixedWidth() / itemSize_.cx;
  if (columns_ <= 0) columns_ = 1;
  int count = 0;
  Control* first = children.empty() ? nullptr : children.front();
  for (Control* child : children) {
    if (child->IsVisible()) ++count;
  }
  if (count == 0 || !first) return size;
  // Rounds up: 7 children in 3 columns give (7 + 2) / 3 = 3 rows, with 2 gaps between them.
  const int rows = (count + columns_ - 1) / columns_;
  size.cy =
      rows * first->GetFixedHeight() + (rows - 1) * childMargin_ + padding_.top + padding_.bottom;
  return size;
}

}  // namespace ui
