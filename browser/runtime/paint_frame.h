#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace cef_runtime {

// A rectangle of a frame's pixels.
struct FrameArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const FrameArea& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// One decoded page image: premultiplied BGRA, 4 bytes a pixel, rows top-down, no padding
// (the layout of a Cairo ARGB32 surface on little-endian). Shared read-only once made, so a
// frame handed to another thread is never rewritten underneath it.
struct PaintFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  // Unique among the frames the decoder made (0: made elsewhere).
  uint64_t id = 0;
  // The page's frame this one follows (its id; 0: none known) and where they differ: a view still
  // showing that frame has to paint only `changed` again (empty: nothing changed). Without a
  // frame it follows, the whole frame is new.
  uint64_t follows = 0;
  FrameArea changed;
};
using PaintFramePtr = std::shared_ptr<const PaintFrame>;

// Largest frame side we accept from the browser; bigger images are dropped as bad input.
constexpr int kMaxFrameSide = 8192;

// The smallest rectangle holding every pixel in which `next` differs from `previous`; empty when
// none differs, the whole of `next` when their sizes differ.
FrameArea FindChangedArea(const PaintFrame& previous, const PaintFrame& next);

// Decodes a PNG into the layout above. `premultiplied_source`: the file's colour channels are
// already multiplied by alpha (Chromium's screencast frames are); otherwise they are straight
// alpha and get multiplied here. Colour values above alpha are clamped so the result is always
// valid premultiplied data. False for anything that is not a PNG within the size limit.
// 8-bit RGB and RGBA files without interlacing (what Chromium sends) are decoded by our own
// path, several times faster than libpng's, into `out.pixels` itself when it holds the image's
// size already (a recycled frame); every other PNG goes through libpng. After a false return
// `out` holds nothing of use.
bool DecodePngFrame(std::string_view png, bool premultiplied_source, PaintFrame& out);

// The buffers DecodePngFrame keeps on the calling thread between frames: the bytes they hold in
// memory, and handing that memory back (the next frame of that thread takes it again).
std::size_t FrameDecodeScratchBytes();
void ReleaseFrameDecodeScratch();

// The same through libpng alone (the general path, and the reference the benchmark compares).
bool DecodePngFrameWithLibpng(std::string_view png, bool premultiplied_source, PaintFrame& out);

}  // namespace cef_runtime
