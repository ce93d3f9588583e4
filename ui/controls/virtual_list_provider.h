#pragma once

// The data behind a virtual list: it makes the pooled element controls and fills one with a
// data row. UI thread only.

namespace ui {

class Control;

class IVirtualListProvider {
 public:
  virtual ~IVirtualListProvider() = default;
  // A new element; the list owns it once added. Null is skipped.
  virtual Control* CreateElement() = 0;
  // Shows row |index| in |element|.
  virtual void FillElement(Control* element, int index) = 0;
  // The number of rows; below 0 counts as none.
  virtual int GetElementCount() = 0;
};

}  // namespace ui
