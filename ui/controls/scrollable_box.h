#pragma once

// A box whose content may be larger than itself. Children are laid out once in unscrolled
// content coordinates; scrolling moves nothing but the paint origin (the paint shifts by the
// scroll position) and the hit test (which adds it). Up to two owned scroll bars keep the
// position; every change of it raises ScrollChange unless scrollChangeMuted is set.
//
// Animated line scrolls share one animation: a request while it plays in the same direction
// moves its end on, so quick presses add up. Its end clears scrollChangeMuted, and so does a
// line scroll that starts no animation.
//
// Children farther than kNearViewPx from the view have their images released; each box runs
// that pass at its first paint and after every scroll.
//
// Keys arrive as KeyDown with the virtual-key code in the key character. UI thread only.

#include <memory>
#include <vector>

#include "ui/core/box.h"
#include "ui/render/animation_player.h"

namespace ui {

class ScrollBar;
class TimerManager;

class ScrollableBox : public Box {
 public:
  static constexpr int kDefaultScrollUnit = 30;
  static constexpr int kNearViewPx = 730;

  explicit ScrollableBox(std::unique_ptr<Layout> layout = std::make_unique<Layout>());
  ~ScrollableBox() override;

  void SetWindowAndParent(Window* window, Box* parent, bool init) override;
  void SetPos(const UiRect& rect) override;
  void SetMouseEnabled(bool enabled) override;
  Control* FindControl(FindVisitor visitor, void* data, unsigned flags) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintChildren(IRenderContext* rc, const UiRect& paintRect) override;
  void ClearImages() override;
  // ScrollWheel carries the signed wheel delta in wParam (positive: away from the user).
  void HandleEvent(EventArgs* args) override;
  bool OnMouseEnter(EventArgs* args) override;
  bool OnMouseLeave(EventArgs* args) override;

  bool GetChildScrollOffset(UiPoint* offset, bool* vertical) const override;
  // {x, y}: each bar's position (range) when it has a range, else 0.
  virtual UiPoint GetScrollPos() const;
  virtual UiPoint GetScrollRange() const;
  // y is clamped to 0..range here, x by its bar.
  virtual void SetScrollPos(UiPoint position);
  virtual void SetScrollPosY(int y);
  virtual void EndAnimatedScrollY();
  virtual void SetScrollPosX(int x);
  virtual void EndAnimatedScrollX();
  // delta -1 is the axis's scroll unit. Nothing at the limit.
  virtual void LineUp(int delta = -1, bool animate = true);
  virtual void LineDown(int delta = -1, bool animate = true);
  virtual void LineLeft(int delta = -1, bool animate = true);
  virtual void LineRight(int delta = -1, bool animate = true);
  virtual void PageUp();
  virtual void PageDown();
  virtual void ScrollToTop();
  virtual void ScrollToBottom(bool arrange = false, bool animate = false);
  virtual void PageLeft();
  virtual void PageRight();
  virtual void ScrollToLeft();
  virtual void ScrollToRight();
  virtual void ScrollUpBy(int distance);
  virtual void ScrollDownBy(int distance);
  // Creates the wanted bars (class "vscrollbar" / "hscrollbar") and deletes the unwanted ones.
  virtual void EnableScrollBar(bool vertical, bool horizontal);
  virtual ScrollBar* GetVScrollBar() const { return vBar_.get(); }
  virtual ScrollBar* GetHScrollBar() const { return hBar_.get(); }
  virtual void UpdateVScrollBar(const UiRect& rect, int contentHeight);
  virtual void UpdateHScrollBar(const UiRect& rect, int contentWidth);
  // A flag kept for derived boxes and callers; the box itself never reads it.
  virtual void SetAuxFlag(bool on) { auxFlag_ = on; }
  bool GetAuxFlag() const { return auxFlag_; }
  virtual void SetWheelScrollEnabled(bool enabled) { wheelScroll_ = enabled; }
  // One line of the scroll (the "vscrollunit" and "hscrollunit" attributes).
  int GetVScrollUnit() const { return vScrollUnit_; }
  int GetHScrollUnit() const { return hScrollUnit_; }
  // Places the children in |rect| (minus shown bars that do not float); the content size.
  virtual UiSize MeasureContent(const UiRect& rect);

  // The line-scroll animation ticks on this service (the UI thread's by default); set before
  // the first animated scroll.
  void SetTimerManagerForTesting(TimerManager* timers) { timers_ = timers; }

  // Set by a caller before scrolling in code; cleared when a line scroll ends.
  bool scrollChangeMuted = false;
  // Start of every child along the scrolling axis (its height or width plus the child margin
  // summed over the children before it).
  std::vector<int> childOffsets;

 protected:
  // Stops the line-scroll animation where it is. A scroll stopped half-way has ended too, so
  // its mute goes with it.
  void StopScrollAnimation();

 private:
  bool HasVRange() const;
  bool HasHRange() const;
  int PageHeight() const;
  // Loads the images of children near the view and releases the others, in child order or
  // from the last child.
  void LoadImagesNearView(bool forward);
  // One animated line step of |delta| along y or x (negative: up or left).
  void AnimateLine(bool vertical, int delta);

  std::unique_ptr<ScrollBar> vBar_;
  std::unique_ptr<ScrollBar> hBar_;
  int vScrollUnit_ = kDefaultScrollUnit;
  int hScrollUnit_ = kDefaultScrollUnit;
  bool holdEnd_ = false;
  bool floatingBars_ = true;
  bool defaultDisplayScrollBar_ = true;
  bool wheelScroll_ = true;
  bool auxFlag_ = false;
  // Set while the box lays itself out again for a bar that just got a range.
  bool relayout_ = false;
  bool nearViewPassDone_ = false;
  UiPoint lastTouch_{-1, -1};
  UiRect scrollBarPadding_;
  TimerManager* timers_ = nullptr;
  std::unique_ptr<AnimationPlayer> scrollAnimation_;
  // Slides the content up into place when ScrollToBottom animates.
  std::unique_ptr<AnimationPlayer> renderOffsetAnimation_;
};

}  // namespace ui
