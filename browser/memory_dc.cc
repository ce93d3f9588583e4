/*
 * Checks that a decoded frame holds enough pixels and wraps them as a surface, filling both
 * members only when both steps succeed.
 */
#include "browser/memory_dc.h"

#include <utility>

namespace web_comp {

bool MemoryDC::Take(cef_runtime::PaintFramePtr frame) {
  Reset();
  // Dividing avoids an overflowing width × height × 4: 40 bytes at width 3 give 10 / 3 = 3 full
  // rows.
  if (!frame || frame->width <= 0 || frame->height <= 0 ||
      frame->pixels.size() / 4 / static_cast<std::size_t>(frame->width) <
          static_cast<std::size_t>(frame->height)) {
    return false;
  }
  ui::SharedImageSurface surface(frame, frame->pixels.data(), frame->width, frame->height);
  if (!surface.IsValid()) return false;
  frame_ = std::move(frame);
  surface_ = std::move(surface);
  return true;
}

void MemoryDC::Reset() {
  surface_ = ui::SharedImageSurface();
  frame_ = nullptr;
}

}  // namespace web_comp
