#pragma once

// PNG files of what a render context holds: screenshots for reviewers and the skin renderer.

#include <string>

#include "ui/render/render_context.h"

namespace ui {

// Writes the context's surface to the UTF-8 `path` as a PNG with alpha. False when the context
// has no surface or the file cannot be written.
bool WritePng(IRenderContext& rc, const std::string& path);

}  // namespace ui
