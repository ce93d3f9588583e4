#pragma once

// Quarter turns of a decoded image: a new surface holding the image turned clockwise.

#include "ui/render/image_info.h"

namespace ui {

enum class ImageRotation : int { kNone = 0, kRotate90 = 1, kRotate180 = 2, kRotate270 = 3 };

// A copy of |source| (an ARGB32 image surface) turned clockwise by |rotation|; width and
// height swap for 90 and 270. Null for a null or non-image source.
SurfacePtr RotateImage(cairo_surface_t* source, ImageRotation rotation);

}  // namespace ui
