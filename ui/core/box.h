#pragma once

// The container control: an ordered list of owned children placed by one layout. Removed
// children of a box inside a window are deleted later, at the window's pending-delete message,
// so a handler may remove its own control. UI thread only.

#include <memory>
#include <vector>

#include "ui/core/control.h"
#include "ui/core/layout.h"

namespace ui {

class Box : public Control {
 public:
  explicit Box(std::unique_ptr<Layout> layout = std::make_unique<Layout>());
  ~Box() override;

  void SetWindowAndParent(Window* window, Box* parent, bool init) override;
  UiSize MeasureSize(const UiSize& available) override;
  void SetPos(const UiRect& rect) override;
  void SetInternalVisible(bool visible) override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  int GetTabStopFlags() const override { return 0; }
  Control* FindControl(FindVisitor visitor, void* data, unsigned flags) override;
  void DispatchEvent(EventArgs* args) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintChildren(IRenderContext* rc, const UiRect& paintRect) override;
  void LoadImages() override;
  void UnloadImages() override;
  void ClearImages() override;

  // The nearest selectable list element from |index| (clamped) in that direction; a backward
  // search that finds none searches forward from 0; -1 when there is none. Only visible, enabled
  // list elements qualify.
  virtual int FindSelectableItem(int index, bool forward) const;
  Control* GetItemAt(int index) const;
  int GetItemIndex(Control* control) const;
  virtual bool SetItemIndex(Control* control, int newIndex);
  int GetCount() const { return static_cast<int>(children_.size()); }
  virtual bool Add(Control* control);
  virtual bool AddAt(Control* control, int index);
  virtual bool Remove(Control* control);
  virtual bool RemoveAt(int index);
  virtual void RemoveAll();
  void SwapItems(Control* a, Control* b);
  bool OwnsChildren() const { return ownsChildren_; }
  void SetOwnsChildren(bool owns) { ownsChildren_ = owns; }
  bool IsDeferredDelete() const { return deferredDelete_; }
  void SetDeferredDelete(bool deferred) { deferredDelete_ = deferred; }
  bool IsMouseChildEnabled() const { return mouseChild_; }
  void SetMouseChildEnabled(bool enabled) { mouseChild_ = enabled; }
  Layout* GetLayout() const { return layout_.get(); }
  void SetLayout(std::unique_ptr<Layout> layout);
  UiRect GetContentRect() const;
  // A box that scrolls its children: true with its scroll position, and whether it scrolls
  // vertically. Plain boxes do not.
  virtual bool GetChildScrollOffset(UiPoint* /*offset*/, bool* /*vertical*/) const { return false; }

  void AttachBubbledEventHandler(EventType type, EventHandler handler);
  void AttachXmlBubbledEventHandler(EventType type, EventHandler handler);
  size_t XmlBubbledHandlerCount(EventType type) const;

 protected:
  Control* FindInChildren(FindVisitor visitor, void* data, unsigned flags);
  // The first non-null answer of |visit| over the children, topmost first under kFindTopFirst.
  template <typename Visit>
  Control* FirstFoundInChildren(unsigned flags, Visit&& visit) const {
    if (flags & kFindTopFirst) {
      for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (Control* found = visit(*it)) return found;
      }
      return nullptr;
    }
    for (Control* child : children_) {
      if (Control* found = visit(child)) return found;
    }
    return nullptr;
  }
  bool InsertChild(Control* control, int index);
  // Deletes |child| now, or queues it on the window when deletion is deferred.
  void DisposeChild(Control* child);

  std::vector<Control*> children_;
  std::unique_ptr<Layout> layout_;
  bool ownsChildren_ = true;
  bool deferredDelete_ = true;
  bool mouseChild_ = true;
  EventHandlerMap xmlBubbledHandlers_;
  EventHandlerMap codeBubbledHandlers_;
};

}  // namespace ui
