#pragma once

// PNG straight to a premultiplied ARGB32 surface through libpng, without gdk-pixbuf's loader: no
// module lookup, no cleared intermediate pixbuf and no second copy of the pixels. The pixels are
// those gdk-pixbuf's PNG loader gives (palette and grey expanded, transparency keys to alpha,
// 16-bit samples cut to their high byte, no gamma change), premultiplied with the same rounding.

#include <string>
#include <string_view>

#include "ui/render/image_info.h"

namespace ui {

// Decodes `bytes` (a PNG) into `info` (its size and one frame). False for damaged bytes, and for
// an image past the limits of image_info.h, which is refused from its header before any room is
// taken for its pixels: then `refusal` says what it declared ("W x H pixels").
bool DecodePng(std::string_view bytes, ImageInfo* info, std::string* refusal);

}  // namespace ui
