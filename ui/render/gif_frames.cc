#include "ui/render/gif_frames.h"

#include <cairo.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/strings/string_util.h"

namespace ui {

namespace {

// Rows of an interlaced frame come in four passes: the first row and the step of each.
constexpr int kInterlaceStart[] = {0, 4, 2, 1};
constexpr int kInterlaceStep[] = {8, 8, 4, 2};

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

// Reads the frame whose descriptor was just read into `raster` (width × height indices, rows in
// display order). False on damaged data.
bool ReadFrameRaster(GifFileType* gif, std::vector<GifPixelType>& raster) {
  const GifImageDesc& desc = gif->Image;
  raster.assign(size_t(desc.Width) * desc.Height, 0);
  const auto readRow = [&](int y) {
    return DGifGetLine(gif, &raster[size_t(y) * desc.Width], desc.Width) == GIF_OK;
  };
  if (desc.Interlace) {
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = kInterlaceStart[pass]; y < desc.Height; y += kInterlaceStep[pass]) {
        if (!readRow(y)) return false;
      }
    }
    return true;
  }
  for (int y = 0; y < desc.Height; ++y) {
    if (!readRow(y)) return false;
  }
  return true;
}

// Reads an extension record; a graphic control block (the delay, disposal and transparent colour
// of the next frame) replaces `gcb`.
bool ReadExtension(GifFileType* gif, GraphicsControlBlock* gcb) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block) DGifExtensionToGCB(block[0], block + 1, gcb);
  while (block) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

bool DecodeGifFrames(std::string_view bytes, ImageInfo* info, std::string* refusal) {
  MemoryReader reader{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadFromMemory, &error));
  if (!gif) return false;
  const int w = gif->SWidth, h = gif->SHeight;
  if (w <= 0 || h <= 0) return false;
  if (!ImageSizeAllowed(w, h)) {
    *refusal = FormatNarrow("a %d x %d canvas", w, h);
    return false;
  }

  // Record by record rather than slurped whole, so every frame's size is checked before its
  // indices are read: a frame may declare 65535 × 65535 inside a small canvas.
  const GraphicsControlBlock kNoControl{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  GraphicsControlBlock gcb = kNoControl;
  std::vector<GifPixelType> raster;
  std::vector<uint32_t> canvas(size_t(w) * h, 0);
  std::vector<uint32_t> before;  // the canvas before a frame whose disposal restores it
  for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != TERMINATE_RECORD_TYPE;) {
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif.get(), &gcb)) return false;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return false;
    const GifImageDesc& desc = gif->Image;
    const int fl = desc.Left, ft = desc.Top, fw = desc.Width, fh = desc.Height;
    if (fw <= 0 || fh <= 0) return false;
    const int frames = info->FrameCount() + 1;
    if (!ImageSizeAllowed(fw, fh)) {
      *refusal = FormatNarrow("frame %d of %d x %d", frames, fw, fh);
      return false;
    }
    if (frames > kMaxImageFrames || int64_t(frames) * w * h > kMaxAnimationPixels) {
      *refusal = FormatNarrow("%d frames of a %d x %d canvas", frames, w, h);
      return false;
    }
    if (!ReadFrameRaster(gif.get(), raster)) return false;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) before = canvas;

    for (int y = std::max(0, -ft); y < fh && ft + y < h; ++y) {
      for (int x = std::max(0, -fl); x < fw && fl + x < w; ++x) {
        int index = raster[size_t(y) * fw + x];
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
    gcb = kNoControl;
  }
  if (info->frames.empty()) return false;
  info->width = w;
  info->height = h;
  if (info->frames.size() < 2) info->frame_delays.clear();
  return true;
}

}  // namespace ui
