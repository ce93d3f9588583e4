/*
 * Builds the players that animate a control and runs them together to show or hide it. Each setter
 * makes a fresh player with its range and motion, and a weakly bound callback pushes the values
 * into the target. Setting one up starts nothing: Appear and Disappear drive the players listed in
 * kOrder, while the hot fade is not in that list and is left to whoever holds its player.
 */
#include "ui/render/animation_manager.h"

namespace ui {

namespace {

// Offered as the available space, so that the measured size is not cut down by a container.
constexpr UiSize kUnlimited{999999, 999999};
// Appear and Disappear visit the players in this order (alpha, width, height, then slides).
constexpr AnimationType kOrder[] = {kAnimationFadeAlpha,       kAnimationFadeWidth,
                                    kAnimationFadeHeight,      kAnimationSlideXFromLeft,
                                    kAnimationSlideXFromRight, kAnimationSlideYFromTop,
                                    kAnimationSlideYFromBottom};

}  // namespace

AnimationPlayer* AnimationManager::GetPlayer(AnimationType type) const {
  auto it = players_.find(type);
  return it == players_.end() ? nullptr : it->second.get();
}

// The old player is destroyed first, so pointers handed out earlier for this type become invalid
// and adjustments made through them are lost. Disabling leaves no entry in the map.
AnimationPlayer* AnimationManager::Replace(AnimationType type, bool enable) {
  players_.erase(type);
  if (!enable) return nullptr;
  auto player = std::make_unique<AnimationPlayer>(timers_);
  AnimationPlayer* raw = player.get();
  players_[type] = std::move(player);
  return raw;
}

AnimationPlayer* AnimationManager::SetFadeHot(bool enable) {
  AnimationPlayer* player = Replace(kAnimationFadeHot, enable);
  if (!player) return nullptr;
  player->SetStartValue(0);
  player->SetEndValue(255);
  player->SetTotalMillSeconds(250);
  player->SetSpeedUpRatio(0.3);
  // The two ratios add up to 1, so no constant-speed stretch remains: of 250 ms, 75 speed up and
  // 175 slow down.
  player->SetSpeedDownRatio(0.7);
  IAnimationTarget* target = target_;
  player->SetCallback(BindToTarget([target](int v) { target->SetHotAlpha(v); }));
  return player;
}

AnimationPlayer* AnimationManager::SetFadeAlpha(bool enable) {
  AnimationPlayer* player = Replace(kAnimationFadeAlpha, enable);
  if (!player) {
    // The removed fade may have stopped part way, so full opacity is put back.
    target_->SetAlpha(255);
    target_->Invalidate();
    return nullptr;
  }
  player->SetStartValue(0);
  player->SetEndValue(255);
  player->SetTotalMillSeconds(250);
  player->SetSpeedUpRatio(0.3);
  player->SetSpeedDownRatio(0.7);
  IAnimationTarget* target = target_;
  player->SetCallback(BindToTarget([target](int v) { target->SetAlpha(v); }));
  // Made transparent right away, so that the control is not painted opaque before the first tick.
  target_->SetAlpha(0);
  target_->Invalidate();
  return player;
}

AnimationPlayer* AnimationManager::SetFadeWidth(bool enable) {
  AnimationPlayer* player = Replace(kAnimationFadeWidth, enable);
  if (!player) return nullptr;
  player->SetStartValue(0);
  // Measured once, here; if the content changes size later, the setter must be called again to get
  // a new end value.
  player->SetEndValue(target_->MeasureSize(kUnlimited).cx);
  player->SetSpeedUpRatio(0.3);
  player->SetAcceleration(0.00084);
  player->SetSpeedDownRatio(0.7);
  IAnimationTarget* target = target_;
  // The value comes from a measured size, so it is passed on without DPI scaling.
  player->SetCallback(BindToTarget([target](int v) { target->SetFixedWidth(v, true, false); }));
  return player;
}

AnimationPlayer* AnimationManager::SetFadeHeight(bool enable) {
  AnimationPlayer* player = Replace(kAnimationFadeHeight, enable);
  if (!player) return nullptr;
  player->SetStartValue(0);
  player->SetEndValue(target_->MeasureSize(kUnlimited).cy);
  player->SetSpeedUpRatio(0.3);
  player->SetAcceleration(0.00084);
  player->SetSpeedDownRatio(0.7);
  IAnimationTarget* target = target_;
  player->SetCallback(BindToTarget([target](int v) { target->SetFixedHeight(v, false); }));
  return player;
}

AnimationPlayer* AnimationManager::SetFadeInOutX(bool enable, bool from_right) {
  AnimationPlayer* player =
      Replace(from_right ? kAnimationSlideXFromRight : kAnimationSlideXFromLeft, enable);
  if (!player) return nullptr;
  int width = target_->MeasureSize(kUnlimited).cx;
  // A slide from 0 to 0 would complete at once, so an empty control gets a distance of 100.
  if (width < 1) width = 100;
  // With a width of 200, from_right runs from -200 to 0 and the other side from 200 to 0. The
  // sides are separate types, so setting one does not replace the other.
  player->SetStartValue(from_right ? -width : width);
  player->SetEndValue(0);
  player->SetSpeedUpRatio(0.3);
  player->SetAcceleration(0.006);
  player->SetSpeedDownRatio(0.7);
  IAnimationTarget* target = target_;
  player->SetCallback(BindToTarget([target](int v) { target->SetRenderOffsetX(v); }));
  return player;
}

AnimationPlayer* AnimationManager::SetFadeInOutY(bool enable, bool from_bottom) {
  AnimationPlayer* player =
      Replace(from_bottom ? kAnimationSlideYFromBottom : kAnimationSlideYFromTop, enable);
  if (!player) return nullptr;
  int height = target_->MeasureSize(kUnlimited).cy;
  if (height < 1) height = 100;
  player->SetStartValue(from_bottom ? -height : height);
  player->SetEndValue(0);
  player->SetSpeedUpRatio(0.3);
  player->SetAcceleration(0.006);
  player->SetSpeedDownRatio(0.7);
  IAnimationTarget* target = target_;
  player->SetCallback(BindToTarget([target](int v) { target->SetRenderOffsetY(v); }));
  return player;
}

void AnimationManager::Appear() {
  target_->SetVisible(true);
  for (AnimationType type : kOrder) {
    if (AnimationPlayer* player = GetPlayer(type)) {
      // Drops the hide callback left by an earlier Disappear, which would otherwise hide the
      // control at the end of its appearance. A completion callback set by the caller is dropped
      // too.
      player->SetCompleteCallback(nullptr);
      player->Continue();
    }
  }
}

void AnimationManager::Disappear() {
  IAnimationTarget* target = target_;
  // Shared by the players, so the first to finish hides the control even if others are still
  // running. The weak binding makes a late completion harmless once the control is gone.
  auto hide = BindToTarget([target] { target->SetVisible(false); });
  bool any = false;
  for (AnimationType type : kOrder) {
    if (AnimationPlayer* player = GetPlayer(type)) {
      any = true;
      player->SetCompleteCallback(hide);
      player->Reverse();
    }
  }
  if (!any) target_->SetVisible(false);
}

}  // namespace ui
