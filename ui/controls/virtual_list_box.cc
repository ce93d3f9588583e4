/*
 * Shows a provider's rows through a limited pool of child elements. InitElements makes the pool,
 * and Refresh resizes and refills it after the row count changes. Scrolling and resizing lead to
 * ArrangeElements, which turns the scroll position into a first row and has PlaceOnRow move and
 * refill the elements. previousPos_, saved before a scroll, tells it which way the list moved.
 */
#include "ui/controls/virtual_list_box.h"

#include <algorithm>
#include <climits>

#include "platform/window_constants.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/virtual_layout.h"

namespace ui {

VirtualListBox::VirtualListBox() : ListBox(std::make_unique<VirtualLayout>()) {}

int VirtualListBox::GetRowCount() {
  return provider_ ? std::max(0, provider_->GetElementCount()) : 0;
}

bool VirtualListBox::UsesRecycling() {
  // Without a row height the rows cannot be placed: the list lays out like any other.
  return provider_ && elementHeight_ > 0 && GetRowCount() > GetCount();
}

int VirtualListBox::ContentHeight() {
  // Multiplied in 64 bits: 100,000,000 rows of 30 pixels make 3,000,000,000, too much for an int,
  // and are reported as kMaxContentHeight.
  const int64_t height = static_cast<int64_t>(GetRowCount()) * elementHeight_;
  return static_cast<int>(std::min<int64_t>(height, kMaxContentHeight));
}

void VirtualListBox::InitElements(int maxCount) {
  maxCount_ = maxCount;
  if (!provider_) return;
  const int count = std::min(maxCount, GetRowCount());
  for (int i = 0; i < count; ++i) {
    Control* element = provider_->CreateElement();
    if (!element) continue;
    if (!Add(element)) continue;
    provider_->FillElement(element, i);
  }
}

void VirtualListBox::Refresh() {
  const int rows = GetRowCount();
  const int before = GetCount();
  if (rows < before) {
    for (int i = 0; i < before - rows; ++i) ListBox::RemoveAt(0);
  } else if (rows > before && provider_) {
    // The pool grows no further than the limit given to InitElements: with a limit of 20, 8
    // elements and 50 rows, 12 more are made.
    const int more = std::min(maxCount_, rows) - before;
    for (int i = 0; i < more; ++i) {
      if (Control* element = provider_->CreateElement()) Add(element);
    }
  }
  if (GetCount() >= rows) {
    // A pool that was at its limit may have been standing on later rows, so it is stacked again
    // before element i takes row i.
    if (before == maxCount_ && !children_.empty()) {
      layout_->ArrangeChildren(children_, GetContentRect());
    }
    for (int i = 0; i < GetCount(); ++i) provider_->FillElement(GetItemAt(i), i);
  } else if (rows > 0) {
    ArrangeElements(true);
    Arrange();
  }
}

void VirtualListBox::RemoveAll() {
  ListBox::RemoveAll();
  if (ScrollBar* bar = GetVScrollBar(); bar && bar->GetScrollPos() != 0) {
    bar->SetScrollPos(0);
    bar->SetPos(bar->GetPos());
  }
  previousPos_ = 0;
  arrangedOnce_ = false;
  forcedArrange_ = false;
}

void VirtualListBox::SetScrollPos(UiPoint position) {
  ScrollBar* bar = GetVScrollBar();
  // Must be read before the base call moves the bar; ArrangeElements compares it with the new
  // position.
  previousPos_ = bar ? static_cast<int>(bar->GetScrollPos()) : 0;
  ListBox::SetScrollPos(position);
  if (UsesRecycling()) ArrangeElements(false);
}

void VirtualListBox::SetPos(const UiRect& rect) {
  // A copy, because the base call changes pos_.
  const UiRect old = pos_;
  ListBox::SetPos(rect);
  if (rect != old && UsesRecycling()) ArrangeElements(true);
}

void VirtualListBox::PlaceOnRow(int k, int64_t row, int rows, const UiRect& content) {
  Control* element = GetItemAt(k);
  if (!element) return;
  const int64_t h = elementHeight_;
  const auto clampY = [](int64_t y) {
    return static_cast<int>(std::clamp<int64_t>(y, -kMaxContentHeight, kMaxContentHeight));
  };
  element->SetPos({content.left, clampY(content.top + row * h), content.right,
                   clampY(content.top + (row + 1) * h)});
  // An element placed before row 0 or past the last row is moved but keeps its old contents.
  if (row >= 0 && row < rows) provider_->FillElement(element, static_cast<int>(row));
}

void VirtualListBox::ArrangeElements(bool force) {
  const int count = GetCount();
  if (count == 0 || !provider_ || elementHeight_ <= 0) return;
  const int rows = GetRowCount();
  ScrollBar* bar = GetVScrollBar();
  const int pos = bar ? static_cast<int>(bar->GetScrollPos()) : 0;
  const int h = elementHeight_;
  const int first = pos / h;
  bool down = false;
  if (!force) {
    // The first unforced call skips the checks below and is placed as an upward pass.
    if (!arrangedOnce_) {
      arrangedOnce_ = true;
    } else {
      if (rows <= count || pos_.Width() == 0) return;
      if (pos >= previousPos_) {
        // The pool still reaches the view's bottom. Without padding, a 300-pixel view and a last
        // element ending at 900 let the position go to 600 before anything moves.
        if (children_.back()->GetPos().bottom - pos_.bottom >= pos) return;
        down = true;
      } else if (pos >= children_.front()->GetPos().top - pos_.top) {
        return;
      }
    }
  }
  const UiRect content = GetContentRect();
  if (down) {
    // Element 0 takes the first visible row, which leaves the spare elements below the view.
    for (int k = 0; k < count; ++k) PlaceOnRow(k, static_cast<int64_t>(first) + k, rows, content);
    return;
  }
  // Upward: the spare elements go above the first visible row. A pool no larger than the view
  // has none.
  const int visible = pos_.Height() / h;
  // Ten elements of 30 pixels in a 200-pixel view leave 10 - 6 - 1 = 3 spare; with first at 20 the
  // pool covers rows 17 to 26.
  const int spare = std::max(0, count - visible - 1);
  for (int k = 0; k < count; ++k) {
    PlaceOnRow(k, static_cast<int64_t>(first) - spare + k, rows, content);
  }
}

void VirtualListBox::HandleEvent(EventArgs* args) {
  const EventType type = args->type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_) {
      parent_->DispatchEvent(args);
    } else {
      ListBox::HandleEvent(args);
    }
    return;
  }
  if (type == EventType::KeyDown) {
    // The keys handled here return early, so the list's own key handling does not see them.
    switch (args->keyChar) {
      case platform::VK_END:
        if (ScrollBar* bar = GetVScrollBar())
          SetScrollPosY(static_cast<int>(bar->GetScrollRange()));
        return;
      case platform::VK_HOME:
        SetScrollPosY(0);
        return;
      case platform::VK_UP:
      case platform::VK_DOWN:
        OnArrowKeyDown(args->keyChar);
        return;
      default:
        break;
    }
  } else if (type == EventType::KeyUp &&
             (args->keyChar == platform::VK_UP || args->keyChar == platform::VK_DOWN)) {
    OnArrowKeyUp(args->keyChar);
    return;
  }
  ListBox::HandleEvent(args);
}

}  // namespace ui
