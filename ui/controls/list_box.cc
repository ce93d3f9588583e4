/*
 * Keeps one current row in a scrollable list and keeps its number right while children come, go
 * and move. Navigation keys, the selecting wheel and the rows themselves end in SelectItem, which
 * clears the old row, marks the new one and scrolls it into view. Two records must agree: current_
 * here and the index a row carries and hands back when it asks to be selected. Event handlers run
 * in the middle of this and may delete the list or rows, hence the weak flags.
 */
#include "ui/controls/list_box.h"

#include <algorithm>

#include "platform/window_constants.h"
#include "ui/controls/list_container_element.h"
#include "ui/controls/scroll_bar.h"
#include "ui/core/window.h"

namespace ui {

ListBox::ListBox(std::unique_ptr<Layout> layout) : ScrollableBox(std::move(layout)) {}

void ListBox::DispatchEvent(EventArgs* args) { ScrollableBox::DispatchEvent(args); }

void ListBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"scrollselect") {
    scrollSelect_ = value == L"true";
  } else {
    ScrollableBox::SetAttribute(name, value);
  }
}

// Returns true once the new row has become current, even if a handler then deletes the list. A
// negative index clears the selection and returns false. The old row is unselected, with its event
// whatever |raiseEvent| says, before the new one is checked, so a refused row leaves no selection.
bool ListBox::SelectItem(int index, bool takeFocus, bool raiseEvent) {
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  // The target is remembered by identity: an Unselect handler may add or remove rows.
  Control* target = GetItemAt(index);
  std::weak_ptr<base::WeakFlag> targetAlive;
  if (target) targetAlive = target->GetWeakFlag();
  const int previous = current_;
  if (current_ >= 0) {
    auto* old = dynamic_cast<ListContainerElement*>(GetItemAt(current_));
    // Cleared before the event, so an Unselect handler sees no selection and a nested SelectItem
    // does not unselect the old row twice.
    current_ = -1;
    if (old) {
      old->ClearSelectedFlag();
      const std::weak_ptr<base::WeakFlag> oldAlive = old->GetWeakFlag();
      if (old->GetWindow()) old->RaiseEvent(EventType::Unselect, 0, 0, 0, LastMousePos());
      if (alive.expired()) return false;
      if (!oldAlive.expired()) old->Invalidate();
    }
  }
  if (index < 0 || !target || targetAlive.expired()) return false;
  // The row may have moved: with target 5, a handler that removes row 0 leaves it at 4.
  index = GetItemIndex(target);
  auto* element = dynamic_cast<ListContainerElement*>(target);
  if (index < 0 || !element || !element->IsVisible() || !element->IsEnabled()) return false;
  current_ = index;
  element->SelectAsOption(raiseEvent);
  if (alive.expired() || targetAlive.expired()) return true;
  EnsureVisible(element->GetPos());
  if (takeFocus) element->SetFocus();
  if (alive.expired()) return true;
  if (raiseEvent && window_) {
    RaiseEvent(EventType::Select, static_cast<std::uintptr_t>(index), previous, 0, LastMousePos());
  }
  return true;
}

// |rect| is in unscrolled layout coordinates. Example: with scroll 100 and a view from 0 to 200, a
// row at 290 to 320 appears at 190 to 220, so dy is 20 and the scroll becomes 120. Bottom and
// right are tested first, so a row sticking out on both sides is aligned by those edges.
void ListBox::EnsureVisible(const UiRect& rect) {
  const UiPoint scroll = GetScrollPos();
  UiRect item{rect.left - scroll.x, rect.top - scroll.y, rect.right - scroll.x,
              rect.bottom - scroll.y};
  UiRect view = GetContentRect();
  if (ScrollBar* bar = GetHScrollBar(); bar && bar->IsVisible())
    view.bottom -= bar->GetFixedHeight();
  const bool outside = item.left < view.left || item.right > view.right || item.top < view.top ||
                       item.bottom > view.bottom;
  if (outside) {
    int dx = 0;
    if (item.right > view.right) {
      dx = item.right - view.right;
    } else if (item.left < view.left) {
      dx = item.left - view.left;
    }
    int dy = 0;
    if (item.bottom > view.bottom) {
      dy = item.bottom - view.bottom;
    } else if (item.top < view.top) {
      dy = item.top - view.top;
    }
    SetScrollPos({scroll.x + dx, scroll.y + dy});
    return;
  }
  // In view here: an enclosing list may still have to scroll to show it.
  if (auto* element = dynamic_cast<ListContainerElement*>(parent_)) {
    if (IListOwner* outer = element->GetOwner()) outer->EnsureVisible(item);
  }
}

void ListBox::Renumber(int first, int last) {
  last = std::min(last, GetCount() - 1);
  for (int i = std::max(first, 0); i <= last; ++i) {
    if (auto* element = dynamic_cast<ListContainerElement*>(GetItemAt(i))) element->SetIndex(i);
  }
}

bool ListBox::Add(Control* control) {
  if (auto* element = dynamic_cast<ListContainerElement*>(control)) {
    element->SetOwner(this);
    element->SetIndex(GetCount());
  }
  return ScrollableBox::Add(control);
}

bool ListBox::AddAt(Control* control, int index) {
  if (!ScrollableBox::AddAt(control, index)) return false;
  if (auto* element = dynamic_cast<ListContainerElement*>(control)) {
    element->SetOwner(this);
    element->SetIndex(index);
  }
  Renumber(index + 1, GetCount() - 1);
  // A child inserted at or above the selected row pushes it down: current 3, insert at 3, current
  // becomes 4.
  if (current_ >= index) ++current_;
  return true;
}

bool ListBox::Remove(Control* control) {
  const int index = GetItemIndex(control);
  if (!control || index < 0) return false;
  return RemoveAt(index);
}

bool ListBox::RemoveAt(int index) {
  Control* child = GetItemAt(index);
  // Box::Remove is named outright because the virtual Remove leads back to RemoveAt and would
  // recurse without end.
  if (!child || !Box::Remove(child)) return false;
  Renumber(index, GetCount() - 1);
  if (index == current_) {
    if (selectNextOnRemove_) {
      current_ = index - 1;
      // Handlers may run in here and delete the list, so nothing after this call may touch a
      // member.
      SelectItem(FindSelectableItem(index, false), false, true);
    } else {
      current_ = -1;
    }
  } else if (index < current_) {
    // Removing row 1 while 4 is selected makes it 3; the same row stays selected and no event is
    // raised.
    --current_;
  }
  return true;
}

void ListBox::RemoveAll() {
  current_ = -1;
  ScrollableBox::RemoveAll();
}

bool ListBox::SetItemIndex(Control* control, int newIndex) {
  const int old = GetItemIndex(control);
  if (old < 0) return false;
  if (old == newIndex) return true;
  // Below 0 would move the child before the start.
  if (newIndex < 0 || newIndex >= GetCount()) return false;
  // Remembered by pointer because its number can change: moving row 2 to 0 with row 0 selected
  // renumbers 0 to 2 and makes the selection 1.
  Control* selected = GetItemAt(current_);
  if (!ScrollableBox::SetItemIndex(control, newIndex)) return false;
  Renumber(std::min(old, newIndex), std::max(old, newIndex));
  if (selected) current_ = GetItemIndex(selected);
  return true;
}

bool ListBox::ScrollItemToTop(Control* control) {
  if (!control || GetItemIndex(control) < 0 || GetScrollRange().y == 0) return false;
  // Layout positions do not include the scroll, so the distance from the content top is the scroll
  // value itself: 340 minus 40 gives 300.
  const int offset = control->GetPos().top - GetContentRect().top;
  if (offset < 0) return false;
  SetScrollPos({GetScrollPos().x, offset});
  return true;
}

bool ListBox::ScrollItemToTop(const std::wstring& name) {
  for (int i = 0; i < GetCount(); ++i) {
    Control* child = GetItemAt(i);
    if (child->GetName() == name) return ScrollItemToTop(child);
  }
  return false;
}

Control* ListBox::GetTopItem() {
  // Example: list top 40, no padding and scroll 60 give 100; a child from 70 to 100 is passed
  // over, one from 100 to 130 is returned.
  const int top = pos_.top + layout_->GetPadding().top + GetScrollPos().y;
  // Bottoms are exclusive: a child ending exactly at the view's top is out of view.
  for (int i = 0; i < GetCount(); ++i) {
    Control* child = GetItemAt(i);
    if (child->IsVisible() && !child->IsFloat() && child->GetPos().bottom > top) return child;
  }
  return nullptr;
}

bool ListBox::OnButtonDown(EventArgs* /*args*/) {
  bool result = false;
  if (IsEnabled()) {
    SetState(kControlStatePushed);
    SetMouseHeld(true);
    Invalidate();
    result = true;
  }
  StopScroll();
  return result;
}

void ListBox::HandleEvent(EventArgs* args) {
  const EventType type = args->type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_) {
      parent_->DispatchEvent(args);
    } else {
      ScrollableBox::HandleEvent(args);
    }
    return;
  }
  // -2 means no move was asked for; -1 cannot serve, as SelectItem takes it as a request to clear
  // the selection.
  int target = -2;
  if (type == EventType::KeyDown) {
    switch (args->keyChar) {
      case platform::VK_END:
        target = FindSelectableItem(GetCount() - 1, true);
        break;
      case platform::VK_HOME:
        target = FindSelectableItem(0, false);
        break;
      case platform::VK_UP:
        target = FindSelectableItem(current_ - 1, false);
        break;
      case platform::VK_DOWN:
        target = FindSelectableItem(current_ + 1, true);
        break;
      default:
        break;
    }
  } else if (type == EventType::ButtonDown || type == EventType::ButtonUp) {
    return;
  } else if (type == EventType::ScrollWheel && scrollSelect_) {
    const auto delta = static_cast<std::intptr_t>(args->wParam);
    target = delta > 0 ? FindSelectableItem(current_ - 1, false)
                       : FindSelectableItem(current_ + 1, true);
  }
  if (target != -2) {
    SelectItem(target, true, true);
    return;
  }
  ScrollableBox::HandleEvent(args);
}

}  // namespace ui
