#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace cef_runtime {

// One decoded page image: premultiplied BGRA, 4 bytes a pixel, rows top-down, no padding
// (the layout of a Cairo ARGB32 surface on little-endian). Shared read-only once made, so a
// frame handed to another thread is never rewritten underneath it.
struct PaintFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};
using PaintFramePtr = std::shared_ptr<const PaintFrame>;

// Largest frame side we accept from the browser; bigger images are dropped as bad input.
constexpr int kMaxFrameSide = 8192;

// Decodes a PNG into the layout above. `premultiplied_source`: the file's colour channels are
// already multiplied by alpha (Chromium's screencast frames are); otherwise they are straight
// alpha and get multiplied here. Colour values above alpha are clamped so the result is always
// valid premultiplied data. False for anything that is not a PNG within the size limit.
// 8-bit RGB and RGBA files without interlacing (what Chromium sends) are decoded by our own
// path, several times faster than libpng's; every other PNG goes through libpng.
bool DecodePngFrame(std::string_view png, bool premultiplied_source, PaintFrame& out);

// The same through libpng alone (the general path, and the reference the benchmark compares).
bool DecodePngFrameWithLibpng(std::string_view png, bool premultiplied_source, PaintFrame& out);

}  // namespace cef_runtime
