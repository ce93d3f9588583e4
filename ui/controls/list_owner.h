#pragma once

// What a list element knows of the list holding it: the selection, the list's event dispatch,
// scrolling an item into view. Lists, the tree and the virtual list implement it. UI thread only.

#include "ui/core/event_args.h"
#include "ui/render/render_types.h"

namespace ui {

class IListOwner {
 public:
  virtual ~IListOwner() = default;
  virtual int GetCurSel() const = 0;
  // Clears the current selection (its element gets Unselect), then selects |index|; false when
  // that is no visible, enabled list element (the selection stays cleared).
  virtual bool SelectItem(int index, bool takeFocus, bool raiseEvent) = 0;
  virtual void DispatchEvent(EventArgs* args) = 0;
  // Scrolls so that |rect| (content coordinates) is in view, through enclosing lists too.
  virtual void EnsureVisible(const UiRect& rect) = 0;
  virtual void StopScroll() = 0;
};

}  // namespace ui
