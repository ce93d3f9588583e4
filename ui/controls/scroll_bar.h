#pragma once

// A strip with an optional arrow button at each end and a thumb whose length shows the visible
// share and whose offset shows the position. A free bar ("ScrollBar" in a skin) keeps its own
// position and changes it on presses, on the 50 ms repeats of a held press and on thumb drags;
// a bar owned by a scrollable box turns each of those into the box's scroll operation and the
// box writes range and position back. Range and position are signed 64-bit, the position
// always within 0..range.
//
// Press and repeat, per part held:
//
//   press ──► button 1/2 ──► one line step now, then one per tick from the sixth tick on
//         ──► thumb ───────► each tick moves to the drag start position + the drag offset
//         ──► page area ───► one page step now, from the sixth tick one per tick while the
//                            cursor is not on the thumb
//   release (or the window's focus loss) ──► the timer stops, the parts go back to Normal/Hot
//
// UI thread only.

#include <cstdint>
#include <string>

#include "base/weak_callback.h"
#include "ui/core/control.h"
#include "ui/render/state_images.h"

namespace ui {

class ScrollableBox;
class TimerManager;

class ScrollBar : public Control {
 public:
  // Thickness of a bar nobody sized (not DPI-scaled).
  static constexpr int kDefaultThickness = 16;
  static constexpr int64_t kDefaultRange = 100;
  static constexpr int kDefaultLineSize = 8;
  static constexpr int kDefaultThumbMinLength = 30;
  static constexpr unsigned kRepeatIntervalMs = 50;
  // Ticks of a held button or page press before it repeats (the first repeat is the next one).
  static constexpr int kRepeatDelayTicks = 5;

  ScrollBar();
  ~ScrollBar() override;

  void SetPos(const UiRect& rect) override;
  void SetEnabled(bool enabled) override;
  bool HasHotAppearance() override { return true; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void Paint(IRenderContext* rc, const UiRect& paintRect) override;
  void ClearImages() override;
  void HandleEvent(EventArgs* args) override;
  bool OnMouseEnter(EventArgs* args) override;
  bool OnMouseLeave(EventArgs* args) override;

  // A negative range is 0, which hides the bar; the position is lowered into the range.
  void SetScrollRange(int64_t range);
  int64_t GetScrollRange() const { return range_; }
  // Stored within 0..range.
  void SetScrollPos(int64_t position);
  int64_t GetScrollPos() const { return position_; }
  void SetHorizontal(bool horizontal);
  bool IsHorizontal() const { return horizontal_; }
  int GetLineSize() const { return lineSize_; }
  bool IsAutoHide() const { return autoHide_; }
  ControlState GetThumbState() const { return thumbState_; }
  // The box this bar scrolls (not owned); null for a free bar.
  void SetOwner(ScrollableBox* owner) { owner_ = owner; }
  ScrollableBox* GetOwner() const { return owner_; }

  void SetButton1StateImage(ControlState state, const std::wstring& description);
  void SetButton2StateImage(ControlState state, const std::wstring& description);
  void SetThumbStateImage(ControlState state, const std::wstring& description);
  void SetRailStateImage(ControlState state, const std::wstring& description);
  void SetBkStateImage(ControlState state, const std::wstring& description);

  // The parts in window coordinates; an all-zero thumb means the bar has no room for one.
  const UiRect& GetButton1Rect() const { return button1_; }
  const UiRect& GetButton2Rect() const { return button2_; }
  const UiRect& GetThumbRect() const { return thumb_; }

  // The repeat timer runs on this service (the UI thread's by default).
  void SetTimerManagerForTesting(TimerManager* timers) { timers_ = timers; }

 private:
  // Lays the parts out in the current rect.
  void Layout();
  void OnRepeatTimer();
  void OnPress(EventArgs* args);
  void OnDrag(const UiPoint& point);
  void OnRelease(EventArgs* args);
  void StepLine(int direction);
  void StepPage(int direction);
  // Hands an event this bar does not handle to its owner; a free bar drops it.
  void PassOn(EventArgs* args);
  // The bar's length along its axis, its thickness across it.
  int Length() const;
  int Thickness() const;
  bool HasThumb() const { return !(thumb_ == UiRect{}); }
  // Tries the images of |set| for |state| in fallback order until one draws.
  void PaintPart(IRenderContext* rc, StateImageSet& set, ControlState state, const UiRect& part);

  bool horizontal_ = false;
  bool showButton1_ = true;
  bool showButton2_ = true;
  bool autoHide_ = true;
  int64_t range_ = kDefaultRange;
  int64_t position_ = 0;
  int lineSize_ = kDefaultLineSize;
  int thumbMinLength_ = kDefaultThumbMinLength;
  // 64-bit, so a drag over a range beyond int neither truncates nor overflows.
  int64_t dragStartPosition_ = 0;
  int64_t dragOffset_ = 0;
  int repeatCount_ = 0;
  UiPoint dragStartPoint_;
  UiRect button1_;
  UiRect button2_;
  UiRect thumb_;
  ControlState button1State_ = kControlStateNormal;
  ControlState button2State_ = kControlStateNormal;
  ControlState thumbState_ = kControlStateNormal;
  StateImageSet bkImages_;
  StateImageSet button1Images_;
  StateImageSet button2Images_;
  StateImageSet thumbImages_;
  StateImageSet railImages_;
  base::WeakCallbackFlag repeatFlag_;
  ScrollableBox* owner_ = nullptr;
  TimerManager* timers_;
};

}  // namespace ui
