#pragma once

// A selectable row of a list: an option box that knows its list and its index there. Selecting
// it goes through the list, which keeps one selection; unselecting happens only through the
// list. Enter raises Return, the context-menu request Menu, a double click DoubleClick.
// UI thread only.

#include "ui/controls/list_owner.h"
#include "ui/controls/option.h"

namespace ui {

class ListContainerElement : public OptionTemplate<Box> {
 public:
  ListContainerElement();

  bool IsListElement() const override { return true; }
  void SetFadeVisible(bool visible) override;
  void HandleEvent(EventArgs* args) override;
  // Selecting asks the list; unselecting here does nothing.
  void SetSelected(bool selected, bool raiseEvent) override;

  IListOwner* GetOwner() const { return owner_; }
  void SetOwner(IListOwner* owner) { owner_ = owner; }
  int GetIndex() const { return index_; }
  void SetIndex(int index) { index_ = index; }
  void RaiseDoubleClick();

  // The list's selection: the option's own selection (events as asked), and the flag cleared
  // without any.
  void SelectAsOption(bool raiseEvent) { OptionTemplate<Box>::SetSelected(true, raiseEvent); }
  void ClearSelectedFlag() { selected_ = false; }

 private:
  IListOwner* owner_ = nullptr;
  int index_ = -1;
};

}  // namespace ui
