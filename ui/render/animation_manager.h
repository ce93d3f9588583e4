#pragma once

// A control's animations: fade of its alpha or hot look, growth of its width or height, slides
// in from a side, and the appear/disappear sequences that run them all.

#include <map>
#include <memory>

#include "base/weak_callback.h"
#include "ui/render/animation_player.h"
#include "ui/render/render_types.h"

namespace ui {

enum AnimationType : int {
  kAnimationFadeAlpha = 1,
  kAnimationFadeHeight = 2,
  kAnimationFadeWidth = 3,
  kAnimationFadeHot = 4,
  kAnimationSlideXFromLeft = 5,
  kAnimationSlideXFromRight = 6,
  kAnimationSlideYFromTop = 7,
  kAnimationSlideYFromBottom = 8,
};

// What the animations change on their control.
class IAnimationTarget {
 public:
  virtual ~IAnimationTarget() = default;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetAlpha(int alpha) = 0;
  virtual void SetHotAlpha(int alpha) = 0;
  virtual void SetRenderOffsetX(int offset) = 0;
  virtual void SetRenderOffsetY(int offset) = 0;
  virtual void SetFixedWidth(int width, bool arrange, bool need_dpi_scale) = 0;
  virtual void SetFixedHeight(int height, bool need_dpi_scale) = 0;
  virtual UiSize MeasureSize(const UiSize& available) = 0;
  virtual void Invalidate() = 0;
  // The control's liveness token: callbacks bound to it stop once the control is gone.
  virtual std::weak_ptr<base::WeakFlag> GetWeakFlag() = 0;
};

class AnimationManager {
 public:
  // `target` owns this manager and outlives it; ticks come from `timers` (default: the UI
  // thread's manager).
  explicit AnimationManager(IAnimationTarget* target, TimerManager* timers = nullptr)
      : target_(target), timers_(timers) {}

  // Each Set* creates (enable) or removes (disable) its player and, when enabled, returns it
  // (owned by the manager) so the caller can adjust values and callbacks; null when disabled.
  AnimationPlayer* SetFadeHot(bool enable);
  AnimationPlayer* SetFadeAlpha(bool enable);
  AnimationPlayer* SetFadeWidth(bool enable);
  AnimationPlayer* SetFadeHeight(bool enable);
  AnimationPlayer* SetFadeInOutX(bool enable, bool from_right);
  AnimationPlayer* SetFadeInOutY(bool enable, bool from_bottom);

  // Shows the control and runs every player forward.
  void Appear();
  // Runs every player backward and hides the control when the first completes (at once when
  // there is none).
  void Disappear();

  AnimationPlayer* GetPlayer(AnimationType type) const;

  // Players made from here on tick on `timers` (tests drive them on a fake clock).
  void SetTimerManager(TimerManager* timers) { timers_ = timers; }

 private:
  AnimationPlayer* Replace(AnimationType type, bool enable);
  // `call` bound weakly to the target: nothing happens once the control is gone.
  template <typename F>
  auto BindToTarget(F call) {
    return base::WeakCallback<F>(target_->GetWeakFlag(), std::move(call));
  }

  IAnimationTarget* target_;
  TimerManager* timers_;
  std::map<AnimationType, std::unique_ptr<AnimationPlayer>> players_;
};

}  // namespace ui
