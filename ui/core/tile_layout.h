#pragma once

#include "ui/core/layout.h"

namespace ui {

// A grid of equal columns ("itemsize" width decides their number, else "columns"); every row
// spreads its own leftover pixels over its first tiles.
class TileLayout : public Layout {
 public:
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  UiSize ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) override;
  UiSize MeasureChildren(const std::vector<Control*>& children, const UiSize& available) override;
  int GetColumns() const { return columns_; }
  UiSize GetItemSize() const { return itemSize_; }

 private:
  int columns_ = 1;
  UiSize itemSize_;
};

}  // namespace ui
