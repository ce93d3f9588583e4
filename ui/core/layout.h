#pragma once

// Placement strategies of a box. The base layout places every child on its own inside the
// content rectangle (children overlap); the stacking and grid layouts derive from it.

#include <string>
#include <vector>

#include "ui/render/render_types.h"

namespace ui {

class Box;
class Control;

class Layout {
 public:
  Layout() = default;
  virtual ~Layout() = default;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  void SetOwner(Box* owner) { owner_ = owner; }
  // "padding" and "childmargin"; false for other names.
  virtual bool SetAttribute(const std::wstring& name, const std::wstring& value);
  // Places the visible children inside |rect|; the size they need.
  virtual UiSize ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect);
  // The size the visible children ask for within |available|, padding included.
  virtual UiSize MeasureChildren(const std::vector<Control*>& children, const UiSize& available);
  const UiRect& GetPadding() const { return padding_; }
  void SetPadding(const UiRect& padding, bool needDpiScale);
  int GetChildMargin() const { return childMargin_; }
  void SetChildMargin(int margin);

  // Places one child by its margin and alignment inside |rect|; the size it got.
  static UiSize PlaceFloatingChild(Control* child, const UiRect& rect);

 protected:
  // Asks the owner box to arrange again.
  void ArrangeOwner();

  UiRect padding_;
  int childMargin_ = 0;
  Box* owner_ = nullptr;
};

// Reads up to |count| decimal integers, each after one separator character; missing ones are 0.
std::vector<int> ReadNumberList(const std::wstring& text, size_t count);

}  // namespace ui
