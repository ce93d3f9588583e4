#include "browser/memory_dc.h"

#include <cstring>

namespace web_comp {

bool MemoryDC::Create(ui::IRenderFactory* factory, int width, int height) {
  Reset();
  if (!factory || width <= 0 || height <= 0) return false;
  std::unique_ptr<ui::IBitmap> bitmap = factory->CreateBitmap();
  if (!bitmap || !bitmap->Init(width, height, true) || !bitmap->GetBits()) return false;
  bitmap->Clear();
  bitmap_ = std::move(bitmap);
  width_ = width;
  height_ = height;
  valid_ = true;
  return true;
}

void MemoryDC::Reset() {
  bitmap_.reset();
  // The size goes with the pixels: a size kept without them would make the next frame of that
  // size skip Create and never be drawn.
  width_ = 0;
  height_ = 0;
  valid_ = false;
}

uint8_t* MemoryDC::GetBits() { return valid_ ? bitmap_->GetBits() : nullptr; }

cairo_surface_t* MemoryDC::GetSurface() const { return valid_ ? bitmap_->GetBitmap() : nullptr; }

}  // namespace web_comp
