#pragma once

// The geometric base of every control: name, window, parent, size constraints, position,
// alignment, visibility and the arrange protocol. UI thread only.

#include <memory>
#include <string>

#include "base/weak_callback.h"
#include "ui/core/event_args.h"
#include "ui/render/render_context.h"
#include "ui/render/render_types.h"

namespace ui {

class Box;
class Window;

// Size values: -1 stretches (the parent's layout gives the space), -2 is measured from content,
// 0 and up are pixels.
inline constexpr int kSizeStretch = -1;
inline constexpr int kSizeAuto = -2;
inline constexpr int kNoMaximum = 9999999;

class PlaceHolder : public virtual base::SupportWeakCallback {
 public:
  PlaceHolder() = default;
  ~PlaceHolder() override;
  PlaceHolder(const PlaceHolder&) = delete;
  PlaceHolder& operator=(const PlaceHolder&) = delete;

  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }

  virtual Window* GetWindow() const { return window_; }
  virtual void SetWindow(Window* window) { window_ = window; }
  // Stores both; with init and a parent, Init runs (children before their box).
  virtual void SetWindowAndParent(Window* window, Box* parent, bool init);
  virtual void Init() { OnInit(); }
  virtual void OnInit() {}
  Box* GetParent() const { return parent_; }

  virtual bool IsVisible() const { return visible_ && internalVisible_; }
  bool IsOwnVisible() const { return visible_; }
  bool IsFloat() const { return float_; }

  // (fixed width, fixed height) in the base; -1 in a dimension that stretches.
  virtual UiSize MeasureSize(const UiSize& available);
  // With includeShadow false, relative to the panel inside the window's shadow.
  virtual UiRect GetPos(bool includeShadow = true) const;
  virtual void SetPos(const UiRect& rect) { pos_ = rect; }
  // Re-measure through the auto-sized ancestors, or re-place the children.
  virtual void Arrange();
  virtual void ArrangeFromAutoSizedAncestor();
  // Repaint the control's rectangle at the next paint.
  virtual void Invalidate();
  virtual void MarkForArrange();

  int GetFixedWidth() const { return fixedWidth_; }
  int GetFixedHeight() const { return fixedHeight_; }
  // Values below -2 are ignored; positive values are DPI-scaled when asked; an unchanged value
  // does nothing.
  void SetFixedWidth(int width, bool arrange, bool needDpiScale);
  void SetFixedHeight(int height, bool needDpiScale);
  int GetMinWidth() const { return minWidth_; }
  int GetMinHeight() const { return minHeight_; }
  int GetMaxWidth() const { return maxWidth_; }
  int GetMaxHeight() const { return maxHeight_; }
  // A negative minimum is refused; a negative maximum means no limit.
  void SetMinWidth(int width);
  void SetMinHeight(int height);
  void SetMaxWidth(int width);
  void SetMaxHeight(int height);
  // Clamps to the minimum first and then the maximum when it is not negative.
  int ClampWidth(int width) const;
  int ClampHeight(int height) const;

  HAlign GetHAlign() const { return halign_; }
  VAlign GetVAlign() const { return valign_; }
  void SetHAlign(HAlign align) { halign_ = align; }
  void SetVAlign(VAlign align) { valign_ = align; }

  // The scroll position of the nearest ancestor that scrolls (a bar with a range); (0, 0) when
  // none does, and for a floating child of a box that scrolls vertically (it does not scroll).
  UiPoint GetAncestorScrollOffset() const;

  bool NeedsMeasure() const { return needsMeasure_; }
  void SetNeedsMeasure(bool value) { needsMeasure_ = value; }
  bool NeedsArrange() const { return needsArrange_; }
  bool IsCached() const { return cache_; }
  void SetCached(bool cache) { cache_ = cache; }
  bool IsCacheDirty() const { return cacheDirty_; }

 protected:
  std::wstring name_;
  Window* window_ = nullptr;
  Box* parent_ = nullptr;
  int fixedWidth_ = kSizeStretch;
  int fixedHeight_ = kSizeStretch;
  int minWidth_ = -1;
  int minHeight_ = -1;
  int maxWidth_ = kNoMaximum;
  int maxHeight_ = kNoMaximum;
  UiRect pos_;
  HAlign halign_ = HAlign::Left;
  VAlign valign_ = VAlign::Top;
  bool float_ = false;
  bool needsMeasure_ = true;
  bool visible_ = true;
  bool internalVisible_ = true;
  bool needsArrange_ = true;
  bool cache_ = false;
  bool cacheDirty_ = false;
  std::unique_ptr<IRenderContext> layerContext_;
};

}  // namespace ui
