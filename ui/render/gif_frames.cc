#include "ui/render/gif_frames.h"

#include <cairo.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ui {

namespace {

// Larger canvases are refused rather than allocated (a GIF header can claim 65535 × 65535).
constexpr int64_t kMaxCanvasPixels = 64ll * 1024 * 1024;

struct MemoryReader {
  std::string_view bytes;
  size_t offset = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min<size_t>(std::max(length, 0), reader->bytes.size() - reader->offset);
  std::memcpy(out, reader->bytes.data() + reader->offset, n);
  reader->offset += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

SurfacePtr SurfaceFromCanvas(const std::vector<uint32_t>& canvas, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) std::memcpy(data + y * stride, &canvas[size_t(y) * w], size_t(w) * 4);
  cairo_surface_mark_dirty(s);
  return SurfacePtr(s);
}

}  // namespace

bool DecodeGifFrames(std::string_view bytes, ImageInfo* info) {
  MemoryReader reader{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadFromMemory, &error));
  if (!gif) return false;
  const int w = gif->SWidth, h = gif->SHeight;
  if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxCanvasPixels) return false;
  if (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return false;

  std::vector<uint32_t> canvas(size_t(w) * h, 0);
  std::vector<uint32_t> before;  // the canvas before a frame whose disposal restores it
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& frame = gif->SavedImages[i];
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif.get(), i, &gcb);
    const ColorMapObject* map =
        frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    const int fl = frame.ImageDesc.Left, ft = frame.ImageDesc.Top;
    const int fw = frame.ImageDesc.Width, fh = frame.ImageDesc.Height;
    if (!frame.RasterBits || fw <= 0 || fh <= 0) return false;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) before = canvas;

    for (int y = std::max(0, -ft); y < fh && ft + y < h; ++y) {
      for (int x = std::max(0, -fl); x < fw && fl + x < w; ++x) {
        int index = frame.RasterBits[size_t(y) * fw + x];
        if (index == gcb.TransparentColor) continue;
        if (!map || index >= map->ColorCount) continue;  // out of the palette: left as is
        const GifColorType& c = map->Colors[index];
        canvas[size_t(ft + y) * w + fl + x] =
            0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
      }
    }
    SurfacePtr surface = SurfaceFromCanvas(canvas, w, h);
    if (!surface) return false;
    info->frames.push_back(std::move(surface));
    info->frame_delays.push_back(gcb.DelayTime);

    // Prepare the canvas for the next frame.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, ft); y < std::min(h, ft + fh); ++y)
        for (int x = std::max(0, fl); x < std::min(w, fl + fw); ++x) canvas[size_t(y) * w + x] = 0;
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas.swap(before);
    }
  }
  info->width = w;
  info->height = h;
  if (info->frames.size() < 2) info->frame_delays.clear();
  return true;
}

}  // namespace ui
