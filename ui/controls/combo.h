#pragma once

// A drop-down selector: a box that paints the selected row's text and, when activated, shows
// its own list in a pop-up window (CComboWnd) below it, or above it when there is no room below
// on the monitor that holds it. Picking a row closes the pop-up and raises Select (row, -1)
// from the combo; SelectItem in code raises nothing.
//
// The combo owns its list, and the list's rows: rows still in the list are deleted with the
// combo, while Remove, RemoveAt and RemoveAll hand them back to the caller. A combo destroyed
// while its pop-up is open takes its list out of the pop-up first and lets the pop-up close on
// its own. UI thread only.

#include <memory>
#include <string>

#include "ui/controls/list_box.h"
#include "ui/core/box.h"

namespace ui {

class CComboWnd;

class Combo : public Box {
 public:
  // The drop box's default maximum height.
  static constexpr int kDefaultDropHeight = 150;
  // DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS.
  static constexpr int kTextStyle = kDtSingleLine | kDtVCenter | kDtEndEllipsis;

  Combo();
  ~Combo() override;

  void Activate() override;
  void Deactivate() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // The rows go to the list, never into the combo itself.
  bool Add(Control* control) override;
  bool Remove(Control* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;
  // The list's row count (the combo has no children of its own).
  int GetCount() const { return list_->GetCount(); }

  // False for an index outside the rows or the current one; else selects it in the list
  // quietly (no event, no repaint).
  bool SelectItem(int index);
  int GetCurSel() const { return current_; }
  ListBox* GetListBox() const { return list_.get(); }
  CComboWnd* GetPopup() const { return popup_; }
  UiSize GetDropBoxSize() const { return dropBoxSize_; }
  bool IsPopupTop() const { return popupTop_; }

 protected:
  void PaintText(IRenderContext* rc) override;

 private:
  friend class CComboWnd;
  // The list's Select: close the pop-up, take the list's selection, raise Select (row, -1).
  bool OnListSelect(EventArgs* args);

  CComboWnd* popup_ = nullptr;
  std::unique_ptr<ListBox> list_;
  int current_ = -1;
  UiSize dropBoxSize_{0, kDefaultDropHeight};
  std::wstring dropBoxAttributes_;
  bool popupTop_ = false;
};

}  // namespace ui
