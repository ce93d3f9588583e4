/*
 * Keeps current_ pointing at the shown page while pages come and go, and sets each page's mouse,
 * alpha and visibility to match. Adding and removing adjust the index and the page concerned.
 * SelectItem stores the new index first, then walks over the pages, switching them at once or
 * handing the old and new ones to Slide. A slide out ends in HideItemAt, so the old page stays
 * opaque until then.
 */
#include "ui/controls/tab_box.h"

#include <algorithm>

#include "base/weak_callback.h"
#include "ui/core/window.h"
#include "ui/render/animation_player.h"

namespace ui {

namespace {

// Only a Box has children to switch; for a plain control the cast gives null and nothing happens.
void SetMouseChild(Control* page, bool enabled) {
  if (auto* box = dynamic_cast<Box*>(page)) box->SetMouseChildEnabled(enabled);
}

}  // namespace

TabBox::TabBox(std::unique_ptr<Layout> layout) : Box(std::move(layout)) {}

void TabBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selectedid") {
    // Only the index: pages added later follow it. Below 0 means no page yet.
    current_ = std::max(-1, ReadNumberList(value, 1)[0]);
  } else if (name == L"fadeswitch") {
    fadeSwitch_ = value == L"true";
  } else {
    Box::SetAttribute(name, value);
  }
}

void TabBox::HideItemAt(int index) {
  Control* page = GetItemAt(index);
  if (!page) return;
  page->SetMouseEnabled(false);
  SetMouseChild(page, false);
  page->SetAlpha(0);
  page->Invalidate();
}

void TabBox::HideNonCurrent(Control* page) {
  if (!fadeSwitch_) page->SetFadeVisible(false);
  page->SetMouseEnabled(false);
  SetMouseChild(page, false);
  page->SetAlpha(0);
  page->Invalidate();
}

void TabBox::ShowCurrent(Control* page) {
  if (!fadeSwitch_) page->SetFadeVisible(true);
  page->SetMouseEnabled(true);
  SetMouseChild(page, true);
  page->SetAlpha(255);
  page->Invalidate();
}

bool TabBox::Add(Control* control) {
  if (!Box::Add(control)) return false;
  const int index = GetCount() - 1;
  // The first visible page becomes current when none is named. With selectedid 2, pages 0 and 1
  // are hidden here and the third is left shown.
  if (current_ == -1 && control->IsVisible()) current_ = index;
  if (current_ == index && control->IsVisible()) return true;
  HideNonCurrent(control);
  return true;
}

bool TabBox::AddAt(Control* control, int index) {
  if (!Box::AddAt(control, index)) return false;
  if (current_ == -1 && control->IsVisible()) {
    current_ = index;
    return true;
  }
  // The same page stays current.
  if (current_ != -1 && index <= current_) ++current_;
  HideNonCurrent(control);
  return true;
}

bool TabBox::Remove(Control* control) {
  if (!control) return false;
  // Read before the removal, because the control has no index once it has left the list.
  const int index = GetItemIndex(control);
  if (!Box::Remove(control)) return false;
  // Losing the current page falls back to the first one, or to -1 when the box is empty. Removing
  // page 1 while 3 is current makes it 2.
  if (index == current_) {
    if (GetCount() == 0) {
      current_ = -1;
    } else {
      current_ = 0;
      ShowCurrent(GetItemAt(0));
    }
    ArrangeFromAutoSizedAncestor();
  } else if (index < current_) {
    --current_;
  }
  return true;
}

bool TabBox::RemoveAt(int index) {
  Control* page = GetItemAt(index);
  return page ? Remove(page) : false;
}

void TabBox::RemoveAll() {
  current_ = -1;
  Box::RemoveAll();
  ArrangeFromAutoSizedAncestor();
}

void TabBox::Slide(Control* page, int from, int to, bool hideAtEnd, int index) {
  AnimationManager& animations = page->animations();
  if (timers_) animations.SetTimerManager(timers_);
  AnimationPlayer* player = animations.SetFadeInOutX(true, true);
  player->SetStartValue(from);
  player->SetEndValue(to);
  player->SetAcceleration(kSlideAcceleration);
  if (hideAtEnd) {
    // The weak flag turns the callback into a no-op if the tab box is gone before the slide ends.
    player->SetCompleteCallback(
        base::WeakCallback(GetWeakFlag(), [this, index] { HideItemAt(index); }));
  } else {
    // Drops a hide callback left from an earlier slide out, which would blank the page now coming
    // in.
    player->SetCompleteCallback(nullptr);
  }
  player->Start();
}

bool TabBox::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  if (index == current_) return true;
  const int old = current_;
  current_ = index;
  const int width = pos_.Width();
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  for (int i = 0; i < GetCount(); ++i) {
    Control* page = GetItemAt(i);
    if (i == index) {
      page->SetMouseEnabled(true);
      SetMouseChild(page, true);
      page->SetAlpha(255);
      page->Invalidate();
      if (!fadeSwitch_) {
        page->SetFadeVisible(true);
      } else {
        // Both pages move the same way. From page 0 to 1 at width 400, the new one runs from -400
        // to 0 and the old one from 0 to 400.
        Slide(page, index > old ? -width : width, 0, false, i);
      }
    } else if (i == old) {
      if (!fadeSwitch_) {
        page->SetMouseEnabled(false);
        SetMouseChild(page, false);
        page->SetAlpha(0);
        page->Invalidate();
        page->SetFadeVisible(false);
      } else {
        Slide(page, 0, index > old ? width : -width, true, i);
      }
    } else {
      HideItemAt(i);
      if (!fadeSwitch_) page->SetFadeVisible(false);
    }
    // A page's visibility change may run handlers that take the tab box away.
    if (alive.expired()) return true;
  }
  if (!window_) return true;
  // The focus leaves a page that is no longer shown.
  window_->FocusNextTabStop(true);
  // Moving the focus can run handlers too, so both the box and its window are checked again before
  // Select.
  if (alive.expired()) return true;
  if (window_)
    RaiseEvent(EventType::Select, static_cast<std::uintptr_t>(index), old, 0, LastMousePos());
  return true;
}

}  // namespace ui
