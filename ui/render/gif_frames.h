#pragma once

#include <string_view>

#include "ui/render/image_info.h"

namespace ui {

// Decodes every frame of a GIF into `info` (frames, delays, size). False on damaged input.
bool DecodeGifFrames(std::string_view bytes, ImageInfo* info);

}  // namespace ui
