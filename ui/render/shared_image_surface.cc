/*
 * Wraps someone else's pixel block in a Cairo image surface and ties the block's lifetime to it.
 * The constructor hangs a heap-held copy of the owner pointer on the surface as user data; Cairo
 * calls ReleaseOwner when the last reference to the surface goes, which may be after this object
 * is destroyed. The handle and its size are set together once nothing can fail, and cleared
 * together by Reset and the moves.
 */
#include "ui/render/shared_image_surface.h"

#include <cairo.h>

#include <utility>

namespace ui {

namespace {

// The key under which a surface holds the owner of its pixels.
const cairo_user_data_key_t kPixelsOwnerKey{};

void ReleaseOwner(void* owner) { delete static_cast<std::shared_ptr<const void>*>(owner); }

}  // namespace

SharedImageSurface::SharedImageSurface(std::shared_ptr<const void> owner, const uint8_t* pixels,
                                       int width, int height) {
  if (!owner || !pixels || width <= 0 || height <= 0) return;
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4) return;
  // Cairo takes writable data; this surface is only ever a source, so the pixels stay as made.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(pixels), CAIRO_FORMAT_ARGB32, width, height, width * 4);
  auto* held = new std::shared_ptr<const void>(std::move(owner));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kPixelsOwnerKey, held, &ReleaseOwner) !=
          CAIRO_STATUS_SUCCESS) {
    // Cairo calls ReleaseOwner just for user data it accepted, so after a failure the holder must
    // be deleted here.
    delete held;
    cairo_surface_destroy(surface);
    return;
  }
  surface_ = surface;
  width_ = width;
  height_ = height;
}

SharedImageSurface::~SharedImageSurface() { Reset(); }

SharedImageSurface::SharedImageSurface(SharedImageSurface&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

SharedImageSurface& SharedImageSurface::operator=(SharedImageSurface&& other) noexcept {
  if (this != &other) {
    // Gives up this object's own reference before taking the other's, or that surface and its
    // pixels would leak.
    Reset();
    surface_ = std::exchange(other.surface_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

void SharedImageSurface::Reset() {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  width_ = 0;
  height_ = 0;
}

}  // namespace ui
