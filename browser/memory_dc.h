#pragma once

#include <cstdint>

#include "browser/runtime/paint_frame.h"
#include "ui/render/shared_image_surface.h"

namespace web_comp {

// One frame of the page kept for painting: the runtime's decoded frame itself (premultiplied
// BGRA, rows top-down, exactly width × 4 bytes each), shared with the thread that decoded it and
// never rewritten, seen by the render layer as a surface over its pixels. A frame is handed over
// without copying a pixel; the bitmap keeps it until the next one or Reset. Owned by value by the
// browser control; UI thread only.
class MemoryDC {
 public:
  MemoryDC() = default;
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  // Keeps `frame` in place of the one before. False, with the bitmap reset and no size
  // recorded, for a null frame, a size not above 0, pixels short of the size, or a surface the
  // render layer cannot make.
  bool Take(cef_runtime::PaintFramePtr frame);
  // Drops the frame and its recorded size.
  void Reset();

  bool IsValid() const { return surface_.IsValid(); }
  int GetWidth() const { return surface_.width(); }
  int GetHeight() const { return surface_.height(); }
  // The frame kept; null unless valid.
  const cef_runtime::PaintFrame* frame() const { return frame_.get(); }
  // The frame's pixels; null unless valid.
  const uint8_t* GetBits() const { return frame_ ? frame_->pixels.data() : nullptr; }
  // The bitmap to blit from; null unless valid.
  cairo_surface_t* GetSurface() const { return surface_.surface(); }

 private:
  cef_runtime::PaintFramePtr frame_;
  ui::SharedImageSurface surface_;
};

}  // namespace web_comp
