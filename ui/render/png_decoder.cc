#include "ui/render/png_decoder.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/strings/string_util.h"

namespace ui {
namespace {

// libpng reads the bytes from memory through this.
struct Source {
  const unsigned char* data;
  size_t size;
  size_t at;
};

void ReadFromSource(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->size - source->at < length) {
    png_error(png, "the PNG ends early");
    return;
  }
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

// A damaged image is the caller's to report, with its path: nothing on stderr.
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng's warnings (an ancillary chunk's CRC, say) change nothing of the pixels.
void IgnoreWarning(png_structp, png_const_charp) {}

// Straight BGRA in place to premultiplied, rounding as the pixbuf path did.
void Premultiply(unsigned char* row, int width) {
  for (int x = 0; x < width; ++x, row += 4) {
    const unsigned a = row[3];
    if (a == 255) continue;
    row[0] = static_cast<unsigned char>((row[0] * a + 127) / 255);
    row[1] = static_cast<unsigned char>((row[1] * a + 127) / 255);
    row[2] = static_cast<unsigned char>((row[2] * a + 127) / 255);
  }
}

// Everything between setjmp and a longjmp out of libpng is plain data: no destructor is skipped.
// Returns the surface, or null; `declared` gets the header's size once it is read.
cairo_surface_t* Decode(png_structp png, png_infop info, Source* source, png_uint_32* declared_w,
                        png_uint_32* declared_h, bool* refused, std::vector<png_bytep>* rows) {
  cairo_surface_t* volatile surface = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  png_set_read_fn(png, source, &ReadFromSource);
  png_read_info(png, info);
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  png_get_IHDR(png, info, declared_w, declared_h, &bit_depth, &colour_type, &interlace, nullptr,
               nullptr);
  if (!ImageSizeAllowed(static_cast<int>(std::min<png_uint_32>(*declared_w, 1u << 30)),
                        static_cast<int>(std::min<png_uint_32>(*declared_h, 1u << 30)))) {
    *refused = true;
    return nullptr;
  }
  const int width = static_cast<int>(*declared_w);
  const int height = static_cast<int>(*declared_h);
  // As gdk-pixbuf's loader sets them up, then to Cairo's byte order.
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  if (bit_depth == 16) png_set_strip_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) return nullptr;

  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  rows->resize(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) (*rows)[y] = pixels + static_cast<size_t>(y) * stride;
  // Nothing after the image data changes its pixels: a file cut after them still shows, as the
  // pixbuf loader showed it.
  png_read_image(png, rows->data());
  for (int y = 0; y < height; ++y) Premultiply((*rows)[y], width);
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

bool DecodePng(std::string_view bytes, ImageInfo* info, std::string* refusal) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &Fail, &IgnoreWarning);
  if (!png) return false;
  png_infop png_info = png_create_info_struct(png);
  if (!png_info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  Source source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool refused = false;
  std::vector<png_bytep> rows;
  cairo_surface_t* surface = Decode(png, png_info, &source, &width, &height, &refused, &rows);
  png_destroy_read_struct(&png, &png_info, nullptr);
  if (refused) {
    *refusal =
        FormatNarrow("%u x %u pixels", static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  if (!surface) return false;
  info->width = static_cast<int>(width);
  info->height = static_cast<int>(height);
  info->frames.emplace_back(surface);
  return true;
}

}  // namespace ui
