#pragma once

// Shows and hides the system's touch keyboard for a touched edit. The keyboard exists only on a
// system that passes the touch-keyboard version test; this desktop does not, so every call ends
// at that test: no timer is armed, no window searched, no program started. UI thread only.

#include "base/weak_callback.h"

namespace ui {

class TimerManager;

class OnScreenKeyboardManager : public virtual base::SupportWeakCallback {
 public:
  // Delay after which the latest wish is applied, so quick focus moves settle first.
  static constexpr unsigned kApplyDelayMs = 10;

  static OnScreenKeyboardManager& GetInstance();

  void ShowKeyboard(bool show);

  // The apply timer runs on this service (the UI thread's by default).
  void SetTimerManagerForTesting(TimerManager* timers) { timers_ = timers; }

 private:
  OnScreenKeyboardManager() = default;
  // Where the touch keyboard would be shown or hidden; nothing exists to drive here.
  void ApplyKeyboardState();

  bool wished_ = false;
  TimerManager* timers_ = nullptr;
};

}  // namespace ui
