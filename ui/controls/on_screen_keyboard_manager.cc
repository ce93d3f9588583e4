#include "ui/controls/on_screen_keyboard_manager.h"

#include "base/strings/windows_version.h"
#include "ui/render/timer_manager.h"

namespace ui {

namespace {

// The system version that brings the touch keyboard.
constexpr std::uint16_t kTouchKeyboardMinorVersion = 2;

}  // namespace

OnScreenKeyboardManager& OnScreenKeyboardManager::GetInstance() {
  static OnScreenKeyboardManager instance;
  return instance;
}

void OnScreenKeyboardManager::ShowKeyboard(bool show) {
  static const bool supported = IsWindowsVersionOrGreater(kTouchKeyboardMinorVersion);
  if (!supported) return;
  wished_ = show;
  TimerManager& timers = timers_ ? *timers_ : TimerManager::Instance();
  timers.AddTimer(
      GetWeakFlag(), [this] { ApplyKeyboardState(); }, kApplyDelayMs, 1);
}

void OnScreenKeyboardManager::ApplyKeyboardState() {
  // A system that passed the version test would show or hide its keyboard here to match
  // wished_; none does on this desktop.
}

}  // namespace ui
