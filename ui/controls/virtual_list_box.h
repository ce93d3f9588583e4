#pragma once

// A list of any number of rows shown with a small pool of element controls. A provider makes
// the elements and fills one with a row. While the rows outnumber the pool (and the element
// height is known), the layout reports the height of every row and the pool moves, as the list
// scrolls, to the rows around the view: downward when scrolling down, and when scrolling up
// with the spare elements above the first visible row. Otherwise it is an ordinary list.
//
// The selection belongs to the pooled element, not to a data row: after the pool moves another
// row shows as selected. Nothing uses this list; it is kept as it is. UI thread only.

#include <cstdint>
#include <memory>

#include "ui/controls/list_box.h"
#include "ui/controls/virtual_list_provider.h"

namespace ui {

class VirtualListBox : public ListBox {
 public:
  // The tallest content reported: half the pixel range, so the view's arithmetic around it
  // (scroll position plus the view and the near-view margin) stays inside 32 bits. Rows past it
  // are not reached.
  static constexpr int kMaxContentHeight = INT32_MAX / 2;

  VirtualListBox();

  void SetPos(const UiRect& rect) override;
  void HandleEvent(EventArgs* args) override;
  void RemoveAll() override;
  void SetScrollPos(UiPoint position) override;

  virtual void SetDataProvider(IVirtualListProvider* provider) { provider_ = provider; }
  virtual void SetElementHeight(int height) { elementHeight_ = height; }
  // Makes up to |maxCount| elements for the first rows.
  virtual void InitElements(int maxCount);
  // Follows a changed row count: the pool shrinks or grows, and every element is filled again.
  virtual void Refresh();
  // Hooks for lists that move a selection by arrow keys; nothing here.
  virtual void OnArrowKeyDown(int /*key*/) {}
  virtual void OnArrowKeyUp(int /*key*/) {}

  // Moves and refills the pool for the scroll position; |force| arranges from scratch.
  void ArrangeElements(bool force);
  // The rows outnumber the pool and a row has a height: the pool is recycled.
  bool UsesRecycling();
  // Rows × element height, kept within the range of a pixel coordinate.
  int ContentHeight();
  int GetRowCount();
  int GetElementHeight() const { return elementHeight_; }

 private:
  // Places element |k| on |row| and fills it when the row exists.
  void PlaceOnRow(int k, int64_t row, int rows, const UiRect& content);

  IVirtualListProvider* provider_ = nullptr;
  int elementHeight_ = 0;
  int maxCount_ = 0;
  int previousPos_ = 0;
  bool arrangedOnce_ = false;
  bool forcedArrange_ = false;
};

}  // namespace ui
