#pragma once

#include <string>
#include <string_view>

#include "ui/render/image_info.h"

namespace ui {

// Decodes every frame of a GIF into `info` (frames, delays, size). False on damaged input, and on
// a GIF past the image limits, which is refused from its screen and frame descriptors before any
// pixels are read; `refusal` then says what it declared.
bool DecodeGifFrames(std::string_view bytes, ImageInfo* info, std::string* refusal);

}  // namespace ui
