/*
 * Keeps a list of rows that is shown in a pop-up window while the combo is open, and paints the
 * chosen row's text itself when closed. Activate creates the pop-up, which borrows the list. A
 * pick in the list comes back through OnListSelect, which asks the pop-up to close and reports the
 * new row. current_ mirrors the list's selection and is read again after rows are added or
 * removed. The pop-up deletes itself, so popup_ is a plain pointer that must be cleared when the
 * window goes.
 */
#include "ui/controls/combo.h"

#include <algorithm>
#include <vector>

#include "base/strings/dpi_manager.h"
#include "base/weak_callback.h"
#include "platform/window_constants.h"
#include "ui/controls/combo_wnd.h"
#include "ui/controls/list_container_element.h"
#include "ui/core/global_manager.h"
#include "ui/core/vlayout.h"
#include "ui/core/window.h"

namespace ui {

namespace {

constexpr int kListPadding = 1;
constexpr int kListBorder = 1;

}  // namespace

Combo::Combo() : list_(std::make_unique<ListBox>(std::make_unique<VLayout>())) {
  list_->GetLayout()->SetPadding({kListPadding, kListPadding, kListPadding, kListPadding}, true);
  UiRect border{kListBorder, kListBorder, kListBorder, kListBorder};
  DpiManager::Instance().ScaleRect(border);
  list_->SetBorderSizes(border);
  // Removing a row hands it back; the rows still in the list go with the combo.
  list_->SetOwnsChildren(false);
  list_->EnableScrollBar(true, false);
  list_->ApplyAttributeString(dropBoxAttributes_);
  // The handler is bound to the combo's weak flag because it captures this, which must not be used
  // once the combo is gone.
  list_->AttachEventHandler(
      EventType::Select,
      base::WeakCallback(GetWeakFlag(), [this](EventArgs* args) { return OnListSelect(args); }));
}

Combo::~Combo() {
  // The pop-up must not keep a list that goes now, nor call back into this combo.
  if (popup_) {
    // popup_ is cleared first, so nothing that runs during AbandonCombo can reach the pop-up
    // through this combo.
    CComboWnd* popup = popup_;
    popup_ = nullptr;
    popup->AbandonCombo();
  }
  // The list does not own its rows, so RemoveAll would lose track of them. They are collected
  // first and deleted after the list has let go, so it never holds a pointer to a deleted row.
  std::vector<Control*> rows;
  rows.reserve(static_cast<size_t>(std::max(0, list_->GetCount())));
  for (int i = 0; i < list_->GetCount(); ++i) rows.push_back(list_->GetItemAt(i));
  list_->RemoveAll();
  for (Control* row : rows) delete row;
}

void Combo::Activate() {
  // An open pop-up makes a second activation a no-op.
  if (!CanActivate() || popup_ || !window_) return;
  auto* popup = new CComboWnd(this);
  // Stored before Init, because a window that is destroyed during creation clears popup_ through
  // the combo.
  popup_ = popup;
  if (!popup->Init()) {
    // Init deleted it.
    popup_ = nullptr;
    return;
  }
  // A Click handler may destroy the combo, so the repaint depends on the weak flag.
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  RaiseEvent(EventType::Click, 0, 0, 0, popup_->GetLastMousePos());
  if (!alive.expired()) Invalidate();
}

void Combo::Deactivate() {
  // Posted, not handled at once: the pop-up closes from its own message handling, after the
  // current call has returned.
  if (popup_) popup_->PostMessage(platform::WM_KILLFOCUS, 0, 0);
}

void Combo::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"dropbox") {
    dropBoxAttributes_ = value;
    list_->ApplyAttributeString(value);
  } else if (name == L"vscrollbar") {
    // The list always has its vertical bar.
  } else if (name == L"dropboxsize") {
    const std::vector<int> n = ReadNumberList(value, 2);
    // Both numbers are scaled for the DPI. A width of 0 stays 0, which makes the pop-up as wide as
    // the combo.
    dropBoxSize_ = {DpiManager::Instance().ScaleValue(n[0]),
                    DpiManager::Instance().ScaleValue(n[1])};
  } else if (name == L"popuptop") {
    popupTop_ = value == L"true";
  } else {
    Box::SetAttribute(name, value);
  }
}

bool Combo::Add(Control* control) {
  if (!control || !list_->Add(control)) return false;
  control->SetAttribute(L"receivepointer", L"true");
  current_ = list_->GetCurSel();
  return true;
}

bool Combo::Remove(Control* control) {
  const bool removed = list_->Remove(control);
  current_ = list_->GetCurSel();
  return removed;
}

bool Combo::RemoveAt(int index) {
  const bool removed = list_->RemoveAt(index);
  current_ = list_->GetCurSel();
  return removed;
}

void Combo::RemoveAll() {
  list_->RemoveAll();
  current_ = -1;
}

bool Combo::SelectItem(int index) {
  if (index < 0 || index >= list_->GetCount() || index == current_) return false;
  current_ = index;
  list_->SelectItem(index, false, false);
  return true;
}

bool Combo::OnListSelect(EventArgs* /*args*/) {
  // The close is only posted, so popup_ can still be used further down.
  if (popup_) popup_->PostMessage(platform::WM_KILLFOCUS, 0, 0);
  current_ = list_->GetCurSel();
  if (Control* row = list_->GetItemAt(current_)) {
    // The picked row was under the pointer. Its hot look is reset so that it does not show when
    // the list opens again.
    row->SetHotAlpha(0);
    row->SetState(kControlStateNormal);
    row->Invalidate();
  }
  // Select is raised only while the pop-up is open. Nothing touches the combo after the event, so
  // a handler may destroy it.
  if (popup_) {
    RaiseEvent(EventType::Select, static_cast<std::uintptr_t>(current_), -1, 0,
               popup_->GetLastMousePos());
  }
  return true;
}

void Combo::PaintText(IRenderContext* rc) {
  if (current_ < 0) return;
  // The row is not painted, just its text, inside the combo's own rectangle but with the row's
  // padding, font and normal colour. A row of another type, or one without an owner, leaves the
  // combo blank.
  auto* row = dynamic_cast<ListContainerElement*>(list_->GetItemAt(current_));
  if (!row || !row->GetOwner()) return;
  const UiRect padding = row->GetTextPadding();
  const UiRect rect{pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
                    pos_.bottom - padding.bottom};
  const std::wstring text = row->GetText();
  if (text.empty()) return;
  rc->DrawText(rect, text, GlobalManager::GetTextColor(row->GetStateTextColor(kControlStateNormal)),
               row->GetFontId(), kTextStyle, 255);
}

}  // namespace ui
