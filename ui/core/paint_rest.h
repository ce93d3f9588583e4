#pragma once

// When a window at rest hands back what only duplicates its picture on the screen:
//
//   painting ──(a rest period without a paint)──► pixels given back ──(kImagesRestMs)──► images
//      ▲                                                 │                               given back
//      └───────────────────(a paint)─────────────────────┴───────────────────────────────────┘
//
// Pixels (the back buffer, the present segment) come back by page faults as the next paint
// writes them; a large image costs its next paint a decode (15 ms for the launcher's window
// background), so images go only once the window has rested a good while. While the window
// paints there is one check a rest period, not a timer per paint.
//
// Thread: the window's (the UI thread).

#include <functional>

#include "base/weak_callback.h"

namespace ui {

class TimerManager;

class PaintRest {
 public:
  // Without a paint for this long, the pixels go. Beyond the timer service's animation horizon
  // (a second), so that waiting costs one wake-up, not a tick every frame.
  static constexpr unsigned kPixelsRestMs = 2000;
  // Without a paint for this long, the images go too.
  static constexpr unsigned kImagesRestMs = 30000;

  using Timers = std::function<TimerManager&()>;
  PaintRest(Timers timers, std::function<void()> givePixelsBack,
            std::function<void()> giveImagesBack);
  PaintRest(const PaintRest&) = delete;
  PaintRest& operator=(const PaintRest&) = delete;

  // The window presented a paint.
  void Painted();
  // No check runs any more (the window is going).
  void Stop();

 private:
  void Arm(unsigned delayMs);
  void OnCheck();

  Timers timers_;
  std::function<void()> givePixelsBack_;
  std::function<void()> giveImagesBack_;
  base::WeakCallbackFlag timer_;
  bool armed_ = false;
  bool paintedSinceCheck_ = false;
  bool pixelsGivenBack_ = false;
};

}  // namespace ui
