/*
 * Holds an ordered list of child controls and carries window links, visibility, enabling, images,
 * painting, searches and events through it. Measuring and placing go to the layout object, which
 * works inside the padding. Children enter through InsertChild; Remove and RemoveAll pass them to
 * DisposeChild, where ownsChildren_ and deferredDelete_ decide whether they are left alone, queued
 * with the window or deleted at once. Steps that may run handlers hold a weak flag and stop once
 * the box is gone.
 */
#include "ui/core/box.h"

#include <algorithm>

#include "ui/core/window.h"

namespace ui {

Box::Box(std::unique_ptr<Layout> layout) : layout_(std::move(layout)) {
  // Other methods use layout_ without a check, so it must not be null; SetLayout ignores null for
  // the same reason.
  if (!layout_) layout_ = std::make_unique<Layout>();
  layout_->SetOwner(this);
}

Box::~Box() {
  deferredDelete_ = false;
  // Take the list first: a child's destructor may reach back into this box.
  std::vector<Control*> children;
  children.swap(children_);
  if (ownsChildren_) {
    for (Control* child : children) delete child;
  }
}

void Box::SetWindowAndParent(Window* window, Box* parent, bool init) {
  for (Control* child : children_) child->SetWindowAndParent(window, this, init);
  PlaceHolder::SetWindowAndParent(window, parent, init);
}

UiSize Box::MeasureSize(const UiSize& available) {
  if (fixedWidth_ != kSizeAuto && fixedHeight_ != kSizeAuto) return {fixedWidth_, fixedHeight_};
  // The cached size does not depend on the space offered: a different limit has an effect only
  // once needsMeasure_ is set again.
  if (!needsMeasure_) return measuredSize_;
  const UiRect& padding = layout_->GetPadding();
  const UiSize inner{available.cx - padding.left - padding.right,
                     available.cy - padding.top - padding.bottom};
  const UiSize children = layout_->MeasureChildren(children_, inner);
  UiSize size{fixedWidth_, fixedHeight_};
  if (fixedWidth_ == kSizeAuto) size.cx = children.cx;
  if (fixedHeight_ == kSizeAuto) size.cy = children.cy;
  needsMeasure_ = false;
  // A visible auto-sized child that still needs measuring keeps this box unmeasured too, so the
  // next call asks the layout again instead of returning the cached size.
  for (Control* child : children_) {
    if (child->IsVisible() &&
        (child->GetFixedWidth() == kSizeAuto || child->GetFixedHeight() == kSizeAuto) &&
        child->NeedsMeasure()) {
      needsMeasure_ = true;
    }
  }
  measuredSize_ = size;
  return size;
}

void Box::SetPos(const UiRect& rect) {
  // The base call may end in the destruction of this box; layout_ and children_ may be touched
  // only while the flag lives.
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  Control::SetPos(rect);
  if (alive.expired()) return;
  const UiRect& padding = layout_->GetPadding();
  const UiRect content{pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
                       pos_.bottom - padding.bottom};
  if (!children_.empty()) layout_->ArrangeChildren(children_, content);
}

void Box::SetInternalVisible(bool visible) {
  Control::SetInternalVisible(visible);
  // Children follow the box's resulting visibility, not the argument: a box hidden by its own flag
  // keeps them hidden when its parent is shown.
  for (Control* child : children_) child->SetInternalVisible(IsVisible());
}

void Box::SetVisible(bool visible) {
  if (visible == visible_) return;
  Control::SetVisible(visible);
  for (Control* child : children_) child->SetInternalVisible(IsVisible());
}

void Box::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  Control::SetEnabled(enabled);
  // The state is imposed on the children: one that was disabled on its own comes back enabled with
  // the box.
  for (Control* child : children_) child->SetEnabled(enabled);
  if (!children_.empty()) Invalidate();
}

Control* Box::FindInChildren(FindVisitor visitor, void* data, unsigned flags) {
  const bool hitTest = flags & kFindHitTest;
  const UiRect content = GetContentRect();
  auto visit = [&](Control* child) -> Control* {
    Control* found = child->FindControl(visitor, data, flags);
    if (!found) return nullptr;
    if (!hitTest) return found;
    const UiPoint* point = static_cast<const UiPoint*>(data);
    // A point in the padding hits only floating children. Right and bottom edges are exclusive: a
    // content area from 10 to 50 takes 10 and 49, but not 50.
    if (found->IsFloat() || (point->x >= content.left && point->x < content.right &&
                             point->y >= content.top && point->y < content.bottom)) {
      return found;
    }
    return nullptr;
  };
  return FirstFoundInChildren(flags, visit);
}

Control* Box::FindControl(FindVisitor visitor, void* data, unsigned flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  if (flags & kFindHitTest) {
    const UiPoint* point = static_cast<const UiPoint*>(data);
    if (!point || !(point->x >= pos_.left && point->x < pos_.right && point->y >= pos_.top &&
                    point->y < pos_.bottom)) {
      return nullptr;
    }
    // With "mousechild" off the box answers hit tests for itself and its children are not asked.
    if (!mouseChild_) return Control::FindControl(visitor, data, flags);
  }
  if (flags & kFindMeFirst) {
    if (Control* found = Control::FindControl(visitor, data, flags)) return found;
  }
  if (Control* found = FindInChildren(visitor, data, flags)) return found;
  // The box was already asked before its children and did not match, so it is not asked twice.
  if (flags & kFindMeFirst) return nullptr;
  return Control::FindControl(visitor, data, flags);
}

void Box::DispatchEvent(EventArgs* args) {
  // Internal events bypass the attached handler lists altogether.
  if (IsInternalEvent(args->type)) {
    HandleEvent(args);
    return;
  }
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  bool destroyed = false;
  bool result = true;
  // The box's own lists run only for events it sent itself, and a false result from the code
  // handlers keeps the XML ones from running.
  if (args->sender == this) {
    result = RunMap(codeHandlers_, args, alive, &destroyed);
    if (destroyed) return;
    if (result) {
      result = RunMap(xmlHandlers_, args, alive, &destroyed);
      if (destroyed) return;
    }
  }
  // The bubbled lists run for events of every descendant, even when the own lists said stop;
  // a list that exists replaces the result.
  {
    bool ran = false;
    const bool typed =
        RunHandlerList(codeBubbledHandlers_, args->type, args, alive, &ran, &destroyed);
    if (destroyed) return;
    if (ran) result = typed;
    ran = false;
    // The list for all types runs last and so decides: if the typed list returned false and this
    // one returns true, the XML bubbled handlers and HandleEvent still follow.
    const bool all =
        RunHandlerList(codeBubbledHandlers_, EventType::All, args, alive, &ran, &destroyed);
    if (destroyed) return;
    if (ran) result = all;
  }
  if (result) {
    result = RunMap(xmlBubbledHandlers_, args, alive, &destroyed);
    if (destroyed) return;
  }
  if (result) HandleEvent(args);
}

void Box::AttachBubbledEventHandler(EventType type, EventHandler handler) {
  if (handler) codeBubbledHandlers_[type].push_back(std::move(handler));
}

void Box::AttachXmlBubbledEventHandler(EventType type, EventHandler handler) {
  if (handler) xmlBubbledHandlers_[type].push_back(std::move(handler));
}

size_t Box::XmlBubbledHandlerCount(EventType type) const {
  auto it = xmlBubbledHandlers_.find(type);
  return it == xmlBubbledHandlers_.end() ? 0 : it->second.size();
}

void Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // The layout is asked first; a name it accepts goes no further.
  if (layout_->SetAttribute(name, value)) return;
  if (name == L"mousechild") {
    mouseChild_ = value == L"true";
    return;
  }
  Control::SetAttribute(name, value);
}

void Box::PaintChildren(IRenderContext* rc, const UiRect& paintRect) {
  if (!paintRect.Intersects(pos_)) return;
  for (Control* child : children_) {
    if (child->IsVisible()) child->PaintComposited(rc, paintRect);
  }
}

void Box::LoadImages() {
  Control::LoadImages();
  for (Control* child : children_) child->LoadImages();
}

void Box::UnloadImages() {
  Control::UnloadImages();
  for (Control* child : children_) child->UnloadImages();
}

void Box::ClearImages() {
  Control::ClearImages();
  for (Control* child : children_) child->ClearImages();
}

int Box::FindSelectableItem(int index, bool forward) const {
  const int count = GetCount();
  if (count == 0) return -1;
  // An index out of range starts at the nearest end: 99 among 5 items starts at 4. The clamp needs
  // a non-empty box, hence the return above.
  index = std::clamp(index, 0, count - 1);
  auto selectable = [](const Control* c) {
    return c->IsListElement() && c->IsVisible() && c->IsEnabled();
  };
  if (!forward) {
    for (int i = index; i >= 0; --i) {
      if (selectable(children_[i])) return i;
    }
    // Nothing above: the first one from the top (a backward search from 0 looks forward).
    forward = true;
    // If only item 3 of 5 is selectable, a backward search from 2 finds nothing, restarts here and
    // returns 3.
    index = 0;
  }
  for (int i = index; i < count; ++i) {
    if (selectable(children_[i])) return i;
  }
  return -1;
}

Control* Box::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return children_[index];
}

int Box::GetItemIndex(Control* control) const {
  auto it = std::find(children_.begin(), children_.end(), control);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

bool Box::SetItemIndex(Control* control, int newIndex) {
  if (newIndex < 0 || newIndex >= GetCount()) return false;
  const int index = GetItemIndex(control);
  if (index < 0) return false;
  Arrange();
  children_.erase(children_.begin() + index);
  // newIndex counts in the list as it is after the erase: moving A to 2 in A B C D gives B C A D.
  children_.insert(children_.begin() + newIndex, control);
  return true;
}

bool Box::InsertChild(Control* control, int index) {
  // An index equal to the count is valid and appends.
  if (!control || index < 0 || index > GetCount()) return false;
  if (window_) {
    control->SetWindowAndParent(window_, this, true);
    window_->RegisterControlNames(control);
  } else {
    // Without a window the control only learns its parent; the window follows when
    // SetWindowAndParent reaches this box.
    control->SetWindowAndParent(nullptr, this, false);
  }
  if (IsVisible()) {
    Arrange();
  } else {
    // A child added to a hidden box is marked hidden as well; SetVisible brings it back together
    // with the box.
    control->SetInternalVisible(false);
  }
  children_.insert(children_.begin() + index, control);
  return true;
}

bool Box::Add(Control* control) { return InsertChild(control, GetCount()); }

bool Box::AddAt(Control* control, int index) { return InsertChild(control, index); }

void Box::DisposeChild(Control* child) {
  if (!ownsChildren_) return;
  if (deferredDelete_ && window_) {
    // The child loses its parent but stays alive in the window's queue, so a handler of its own
    // that led to the removal can still finish.
    child->SetWindowAndParent(window_, nullptr, false);
    window_->AddPendingDelete(child);
    window_->PostMessage(UIMSG_DELETE_PENDING_CONTROLS);
  } else {
    delete child;
  }
}

bool Box::Remove(Control* control) {
  const int index = GetItemIndex(control);
  if (!control || index < 0) return false;
  Arrange();
  // Taken out of the list before disposal, so the box holds no pointer to a deleted child.
  children_.erase(children_.begin() + index);
  DisposeChild(control);
  return true;
}

bool Box::RemoveAt(int index) {
  Control* child = GetItemAt(index);
  // The qualified call bypasses overrides, so a derived RemoveAt that ends here does not run the
  // derived Remove as well.
  return child ? Box::Remove(child) : false;
}

void Box::RemoveAll() {
  std::vector<Control*> children;
  // Emptied first, so code that reaches the box during the disposals finds no children instead of
  // deleted ones.
  children.swap(children_);
  for (Control* child : children) DisposeChild(child);
  Arrange();
}

void Box::SwapItems(Control* a, Control* b) {
  // One pass changes a slot at most once, so the pair is not swapped back. Both controls must be
  // children of this box: with only one present, its slot would take the other and the box would
  // lose it.
  for (Control*& child : children_) {
    if (child == a) {
      child = b;
    } else if (child == b) {
      child = a;
    }
  }
}

void Box::SetLayout(std::unique_ptr<Layout> layout) {
  if (!layout) return;
  layout_ = std::move(layout);
  // A layout may depend on its owner, as VirtualLayout does to choose its mode. Nothing is
  // arranged here; the children keep their places until the next arrange.
  layout_->SetOwner(this);
}

UiRect Box::GetContentRect() const {
  const UiRect pos = GetPos(true);
  const UiRect& padding = layout_->GetPadding();
  return {pos.left + padding.left, pos.top + padding.top, pos.right - padding.right,
          pos.bottom - padding.bottom};
}

}  // namespace ui
