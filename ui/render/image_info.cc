#include "ui/render/image_info.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "base/logging.h"
#include "base/resident_pages.h"
#include "base/strings/string_util.h"
#include "ui/render/gif_frames.h"
#include "ui/render/png_decoder.h"

namespace ui {

void SurfaceDeleter::operator()(cairo_surface_t* surface) const {
  if (surface) cairo_surface_destroy(surface);
}

namespace {

// The bytes of an image surface's pixels, rows with their padding.
std::size_t PixelBytes(cairo_surface_t* surface) {
  return static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
         static_cast<std::size_t>(cairo_image_surface_get_height(surface));
}

}  // namespace

cairo_surface_t* ImageInfo::Frame(int index) const {
  if (index < 0 || index >= FrameCount()) return nullptr;
  if (released_) RestorePixels();
  return frames[index].get();
}

void ImageInfo::KeepSource(std::string&& bytes) {
  if (frames.size() != 1 || !frames[0]) return;
  const std::size_t pixels = PixelBytes(frames[0].get());
  if (pixels < kReleasableImageBytes || bytes.size() > pixels / kReleasableSourceShare) return;
  source = std::move(bytes);
}

bool ImageInfo::ReleasePixels() {
  if (source.empty() || frames.size() != 1 || !frames[0]) return false;
  if (released_) return true;
  cairo_surface_t* surface = frames[0].get();
  cairo_surface_flush(surface);
  base::ReleaseResidentPages(cairo_image_surface_get_data(surface), PixelBytes(surface));
  released_ = true;
  return true;
}

void ImageInfo::RestorePixels() const {
  released_ = false;
  cairo_surface_t* surface = frames[0].get();
  // The same surface, not the new one: drawing caches know the image by its surface.
  std::unique_ptr<ImageInfo> again = DecodeBitmapFrames(source, path);
  cairo_surface_t* decoded = again && again->frames.size() == 1 ? again->frames[0].get() : nullptr;
  if (!decoded || cairo_image_surface_get_width(decoded) != width ||
      cairo_image_surface_get_height(decoded) != height ||
      cairo_image_surface_get_stride(decoded) != cairo_image_surface_get_stride(surface)) {
    // The bytes decoded once already: only memory running out gets here. The pages read as
    // transparent, which is what a missing image draws.
    QM_LOG(kError, "image %s: its pixels could not be decoded again", WideToUtf8(path).c_str());
    return;
  }
  cairo_surface_flush(decoded);
  std::memcpy(cairo_image_surface_get_data(surface), cairo_image_surface_get_data(decoded),
              PixelBytes(surface));
  cairo_surface_mark_dirty(surface);
}

bool ImageSizeAllowed(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         int64_t(width) * height <= kMaxImagePixels;
}

namespace {

// The loader is fed this much at a time, so that nothing more is fed once the size is refused.
constexpr size_t kLoaderChunk = 64 * 1024;

bool StartsWith(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.compare(0, magic.size(), magic) == 0;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The loader type for the other formats the skins may use, recognised by their first bytes.
const char* SniffPixbufType(std::string_view b) {
  if (StartsWith(b, "\xFF\xD8\xFF")) return "jpeg";
  if (StartsWith(b, "BM")) return "bmp";
  if (StartsWith(b, std::string_view("\0\0\1\0", 4))) return "ico";
  return nullptr;
}

// Straight RGB(A) rows to premultiplied ARGB32 (blue, green, red, alpha in memory).
SurfacePtr SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (w <= 0 || h <= 0 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      channels < (has_alpha ? 4 : 3))
    return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* out = cairo_image_surface_get_data(s);
  const int out_stride = cairo_image_surface_get_stride(s);
  const guint8* in = gdk_pixbuf_read_pixels(pixbuf);
  const int in_stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < h; ++y) {
    const guint8* p = in + size_t(y) * in_stride;
    uint8_t* q = out + size_t(y) * out_stride;
    for (int x = 0; x < w; ++x, p += channels, q += 4) {
      unsigned a = has_alpha ? p[3] : 255;
      q[0] = static_cast<uint8_t>((p[2] * a + 127) / 255);
      q[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
      q[2] = static_cast<uint8_t>((p[0] * a + 127) / 255);
      q[3] = static_cast<uint8_t>(a);
    }
  }
  cairo_surface_mark_dirty(s);
  return SurfacePtr(s);
}

struct DeclaredSize {
  int width = 0;
  int height = 0;
  bool refused = false;
};

// The loader's size step, before the format module takes room for the pixels.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* declared = static_cast<DeclaredSize*>(data);
  declared->width = width;
  declared->height = height;
  if (ImageSizeAllowed(width, height)) return;
  declared->refused = true;
  // A size of zero tells the module to stop before it allocates: without it, the PNG module
  // takes and clears the whole declared image within this same write.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

bool DecodeWithPixbuf(std::string_view bytes, const char* type, ImageInfo* info,
                      std::string* refusal) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (!loader) return false;
  DeclaredSize declared;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &declared);
  bool ok = true;
  for (size_t at = 0; ok && !declared.refused && at < bytes.size(); at += kLoaderChunk) {
    const size_t length = std::min(kLoaderChunk, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), length,
                                 nullptr);
  }
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !declared.refused;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The module's result must be the size it declared, which passed.
  if (pixbuf && (gdk_pixbuf_get_width(pixbuf) != declared.width ||
                 gdk_pixbuf_get_height(pixbuf) != declared.height)) {
    pixbuf = nullptr;
  }
  SurfacePtr surface = pixbuf ? SurfaceFromPixbuf(pixbuf) : nullptr;
  if (surface) {
    info->width = gdk_pixbuf_get_width(pixbuf);
    info->height = gdk_pixbuf_get_height(pixbuf);
    info->frames.push_back(std::move(surface));
  }
  g_object_unref(loader);
  if (declared.refused) *refusal = FormatNarrow("%d x %d pixels", declared.width, declared.height);
  return !info->frames.empty();
}

bool AnyTranslucentPixel(const ImageInfo& info) {
  for (const SurfacePtr& frame : info.frames) {
    const uint8_t* data = cairo_image_surface_get_data(frame.get());
    const int stride = cairo_image_surface_get_stride(frame.get());
    for (int y = 0; y < info.height; ++y)
      for (int x = 0; x < info.width; ++x)
        if (data[size_t(y) * stride + x * 4 + 3] != 255) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<ImageInfo> DecodeBitmapFrames(std::string_view bytes, const std::wstring& path) {
  auto info = std::make_unique<ImageInfo>();
  bool ok = false;
  std::string refusal;
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) {
    ok = DecodeGifFrames(bytes, info.get(), &refusal);
  } else if (StartsWith(bytes, kPngSignature)) {
    // Most of a skin's images and the first frame's decoding time: libpng's own path.
    ok = DecodePng(bytes, info.get(), &refusal);
  } else if (const char* type = SniffPixbufType(bytes)) {
    ok = DecodeWithPixbuf(bytes, type, info.get(), &refusal);
  }
  if (!refusal.empty()) {
    QM_LOG(kWarning,
           "image %s refused: it declares %s; at most %d px a side, %lld pixels a frame, %d "
           "frames and %lld pixels for all frames",
           WideToUtf8(path).c_str(), refusal.c_str(), kMaxImageSide,
           static_cast<long long>(kMaxImagePixels), kMaxImageFrames,
           static_cast<long long>(kMaxAnimationPixels));
    return nullptr;
  }
  if (!ok || info->frames.empty()) return nullptr;
  info->path = path;
  info->alpha = AnyTranslucentPixel(*info);
  return info;
}

}  // namespace ui
