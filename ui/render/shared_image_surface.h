#pragma once

#include <cstdint>
#include <memory>

#include "ui/render/render_types.h"

namespace ui {

// A surface over premultiplied ARGB32 pixels (rows of exactly width × 4 bytes) that belong to
// someone else and never change once made, such as a decoded page frame shared between threads:
// drawing from it reads those pixels where they are, without copying them. The surface keeps
// `owner` alive for as long as anything holds it (Cairo may hold it past this object), so the
// pixels outlive every drawing that reads them. Nothing draws into it.
//
// Thread: made, drawn from and destroyed on one thread (the window's); the pixels may have been
// made on any other before they were handed over.
class SharedImageSurface {
 public:
  SharedImageSurface() = default;
  // Empty (IsValid false) for a null owner or pixels, a size not above 0, or a surface Cairo
  // cannot make.
  SharedImageSurface(std::shared_ptr<const void> owner, const uint8_t* pixels, int width,
                     int height);
  ~SharedImageSurface();
  SharedImageSurface(SharedImageSurface&& other) noexcept;
  SharedImageSurface& operator=(SharedImageSurface&& other) noexcept;
  SharedImageSurface(const SharedImageSurface&) = delete;
  SharedImageSurface& operator=(const SharedImageSurface&) = delete;

  bool IsValid() const { return surface_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The surface to blit from; null unless valid.
  cairo_surface_t* surface() const { return surface_; }

 private:
  void Reset();

  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ui
