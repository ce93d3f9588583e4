/*
 * Releases a resting window's pixels and later its images: a paint during a pending check only
 * sets a flag, and the check then starts a new wait.
 */
#include "ui/core/paint_rest.h"

#include <utility>

#include "ui/render/timer_manager.h"

namespace ui {

PaintRest::PaintRest(Timers timers, std::function<void()> givePixelsBack,
                     std::function<void()> giveImagesBack)
    : timers_(std::move(timers)),
      givePixelsBack_(std::move(givePixelsBack)),
      giveImagesBack_(std::move(giveImagesBack)) {}

void PaintRest::Painted() {
  if (pixelsGivenBack_) {
    // The wait for the images' rest ends: the window paints again.
    pixelsGivenBack_ = false;
    Stop();
  }
  if (armed_) {
    paintedSinceCheck_ = true;
    return;
  }
  Arm(kPixelsRestMs);
}

void PaintRest::Stop() {
  timer_.Cancel();
  armed_ = false;
}

void PaintRest::Arm(unsigned delayMs) {
  armed_ = true;
  paintedSinceCheck_ = false;
  timers_().AddTimer(
      timer_.GetWeakFlag(), [this] { OnCheck(); }, delayMs, 1);
}

void PaintRest::OnCheck() {
  armed_ = false;
  if (paintedSinceCheck_) {
    Arm(kPixelsRestMs);
    return;
  }
  if (!pixelsGivenBack_) {
    pixelsGivenBack_ = true;
    givePixelsBack_();
    // The pixels' wait is already over, so 30000 - 2000 = 28000 ms remain; a paint cancels them
    // and starts again at 2000.
    Arm(kImagesRestMs - kPixelsRestMs);
    return;
  }
  giveImagesBack_();
}

}  // namespace ui
