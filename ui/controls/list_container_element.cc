/*
 * Turns mouse, key and menu events on a row into selection and into events for handlers. Selecting
 * takes a detour: SetSelected passes the row's index to the owning list, which answers through
 * SelectAsOption, so the list must have set owner and index first.
 */
#include "ui/controls/list_container_element.h"

#include "platform/window_constants.h"
#include "ui/core/window.h"

namespace ui {

ListContainerElement::ListContainerElement() {
  textStyle_ = kDtLeft | kDtVCenter | kDtSingleLine | kDtNoClip | kDtEndEllipsis;
  receivePointer_ = false;
}

void ListContainerElement::SetSelected(bool selected, bool raiseEvent) {
  // Without an owner there is nobody to keep the single selection, so the call does nothing.
  if (!IsEnabled() || !selected || !owner_) return;
  owner_->SelectItem(index_, false, raiseEvent);
}

void ListContainerElement::SetFadeVisible(bool visible) {
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  OptionTemplate<Box>::SetFadeVisible(visible);
  if (alive.expired()) return;
  // A fade hides the element only at its end; the selection stays until then.
  if (!IsVisible() && selected_) {
    // The flag goes first; SelectItem with -1 then lets the list drop its own record of the row.
    selected_ = false;
    if (owner_) owner_->SelectItem(-1, false, true);
  }
}

void ListContainerElement::RaiseDoubleClick() {
  if (window_) RaiseEvent(EventType::DoubleClick);
}

void ListContainerElement::HandleEvent(EventArgs* args) {
  const EventType type = args->type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (owner_) {
      owner_->DispatchEvent(args);
    } else {
      OptionTemplate<Box>::HandleEvent(args);
    }
    return;
  }
  if (type == EventType::InternalDoubleClick) {
    if (CanActivate()) RaiseDoubleClick();
    return;
  }
  const bool enter = type == EventType::KeyDown && args->keyChar == platform::VK_RETURN;
  if (enter && IsEnabled()) {
    // Enter on an enabled row ends here as Return and does not go on to Activate.
    if (CanActivate() && window_) RaiseEvent(EventType::Return);
    return;
  }
  if (type == EventType::InternalMenu && IsEnabled()) {
    const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
    // Selected first, so that a Menu handler finds this row current; either step may delete the
    // row, hence the checks.
    SetSelected(true, true);
    if (alive.expired()) return;
    RaiseEvent(EventType::Menu);
    if (alive.expired()) return;
    Invalidate();
    return;
  }
  if (type == EventType::KeyDown && IsKeyboardEnabled() &&
      (args->keyChar == platform::VK_SPACE || enter)) {
    Activate();
    return;
  }
  if (type == EventType::InternalMenu) {
    if (IsContextMenuEnabled()) RaiseEvent(EventType::Menu, args->wParam, args->lParam);
    return;
  }
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): the element's own default handling
  Control::HandleEvent(args);
}

}  // namespace ui
