#pragma once

// A scrollable list with one current selection. Its rows are ListContainerElements, which know
// their list and index; other children may sit between them but are never selected. The list's
// own Add, AddAt, Remove, RemoveAt, RemoveAll and SetItemIndex keep the rows' indexes and the
// selection in step (removing the selected row selects a neighbour). Keys move the selection;
// with "scrollselect" the wheel does too. Created as "ListBox", "VListBox", "HListBox" and
// "TileListBox". UI thread only.

#include <memory>
#include <string>

#include "ui/controls/list_owner.h"
#include "ui/controls/scrollable_box.h"

namespace ui {

class ListContainerElement;

class ListBox : public ScrollableBox, public IListOwner {
 public:
  explicit ListBox(std::unique_ptr<Layout> layout = std::make_unique<Layout>());

  // IListOwner
  int GetCurSel() const override { return current_; }
  bool SelectItem(int index, bool takeFocus, bool raiseEvent) override;
  void DispatchEvent(EventArgs* args) override;
  void EnsureVisible(const UiRect& rect) override;
  void StopScroll() override { StopScrollAnimation(); }

  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void HandleEvent(EventArgs* args) override;
  bool OnButtonDown(EventArgs* args) override;

  // Children, with the rows' indexes and the selection kept in step. Every slot does so, also
  // when reached through a plain ui::Box pointer (AddAt and RemoveAt too): the box's own
  // versions would leave the rows after the change with stale indexes and the selection on the
  // wrong row, so that a click or a key then selects a neighbour of the row meant.
  bool Add(Control* control) override;
  bool AddAt(Control* control, int index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;
  // False for a control that is no child and for an index outside 0..count-1.
  bool SetItemIndex(Control* control, int newIndex) override;

  // Scrolls the child (by pointer, or the first of that name) to the top; false when it is not
  // found, there is no vertical range, or it lies above the content top.
  virtual bool ScrollItemToTop(Control* control);
  virtual bool ScrollItemToTop(const std::wstring& name);
  // The first visible, non-floating child reaching into the view (below its top).
  virtual Control* GetTopItem();

  bool IsScrollSelect() const { return scrollSelect_; }
  void SetScrollSelect(bool on) { scrollSelect_ = on; }
  void SetSelectNextOnRemove(bool on) { selectNextOnRemove_ = on; }

 private:
  // Gives every row from |first| to |last| (both included, clamped) its position as index.
  void Renumber(int first, int last);

  int current_ = -1;
  bool scrollSelect_ = false;
  bool selectNextOnRemove_ = true;
};

}  // namespace ui
