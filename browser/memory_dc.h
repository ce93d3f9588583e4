#pragma once

#include <cstdint>
#include <memory>

#include "ui/render/render_factory.h"

namespace web_comp {

// One frame of the page kept for painting: a bitmap of the render layer whose pixels have the
// runtime's layout (premultiplied BGRA, rows top-down, exactly width × 4 bytes each), so a frame
// is copied in with one memory copy. Owned by value by the browser control; UI thread only.
class MemoryDC {
 public:
  MemoryDC() = default;
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  // A zeroed bitmap of that size made by |factory| (the window's render layer). False, with the
  // bitmap reset and no size recorded, for a null factory, a size of 0 or a bitmap that cannot be
  // made.
  bool Create(ui::IRenderFactory* factory, int width, int height);
  // Drops the bitmap and its recorded size, so the next frame of any size makes a new one.
  void Reset();

  bool IsValid() const { return valid_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  // The pixels; null unless valid.
  uint8_t* GetBits();
  // The bitmap to blit from; null unless valid.
  cairo_surface_t* GetSurface() const;

 private:
  std::unique_ptr<ui::IBitmap> bitmap_;
  int width_ = 0;
  int height_ = 0;
  bool valid_ = false;
};

}  // namespace web_comp
