/*
 * Writes 13 x 7 PNGs in memory with libpng, decodes each through both DecodeBitmapFrames and
 * GdkPixbuf's loader, and requires equal pixels. The pixbuf result is the reference: it is
 * premultiplied here by hand so that it can be compared word for word with the decoder's Cairo
 * surface, and where it is empty the decoder must return null too. Sample values come from a fixed
 * formula, so a failing shape gives the same samples on each run.
 */
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/render/image_info.h"

namespace ui {
namespace {

// A PNG written by libpng: the colour type, depth and chunks a skin's image may come with.
struct PngShape {
  const char* what;
  int colour_type;
  int bit_depth;
  bool interlaced = false;
  bool transparency_chunk = false;  // tRNS: palette alphas, or a colour key that occurs
  double gamma = 0;                 // gAMA when not 0
  bool ends = true;                 // false: the bytes stop after the image data, no IEND
};

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// Samples of pixel (x, y), channel c: every value of a small depth, a spread of a large one.
unsigned SampleAt(int x, int y, int c, int bit_depth) {
  // The product wraps modulo 2^32, and as max + 1 is a power of two the remainder is simply its
  // low bits. Pixel (1, 0) at depth 8 gives 149, 58 and 223 for channels 0 to 2; at depth 1 the
  // samples form a checkerboard, since both factors are odd.
  const unsigned max = (1u << bit_depth) - 1;
  return (static_cast<unsigned>(x) * 37 + static_cast<unsigned>(y) * 91 + c * 53) * 2654435761u %
         (max + 1);
}

std::string WritePng(const PngShape& shape, int w, int h) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The empty string returned then fails the caller's
  // check on bytes.empty().
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &bytes, &AppendToString, nullptr);
  png_set_IHDR(png, info, w, h, shape.bit_depth, shape.colour_type,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int entries = 1 << std::min(shape.bit_depth, 8);
  std::vector<png_color> palette(entries);
  std::vector<png_byte> alphas(entries);
  for (int i = 0; i < entries; ++i) {
    palette[i] = {static_cast<png_byte>(i * 71), static_cast<png_byte>(255 - i * 13),
                  static_cast<png_byte>(i * 29)};
    // The cast wraps: indices 0 to 3 get alphas 0, 97, 194 and 35, so a palette with tRNS has
    // transparent and translucent entries.
    alphas[i] = static_cast<png_byte>(i * 97);
  }
  if (shape.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), entries);
  png_color_16 key{};
  // The colour key repeats the samples of pixel (1, 0), so at least that pixel matches it and the
  // key has an effect to test.
  key.red = static_cast<png_uint_16>(SampleAt(1, 0, 0, shape.bit_depth));
  key.green = static_cast<png_uint_16>(SampleAt(1, 0, 1, shape.bit_depth));
  key.blue = static_cast<png_uint_16>(SampleAt(1, 0, 2, shape.bit_depth));
  key.gray = static_cast<png_uint_16>(SampleAt(1, 0, 0, shape.bit_depth));
  if (shape.transparency_chunk)
    png_set_tRNS(png, info, alphas.data(),
                 shape.colour_type == PNG_COLOR_TYPE_PALETTE ? entries : 0, &key);
  if (shape.gamma > 0) png_set_gAMA(png, info, shape.gamma);
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const int bytes_per_sample = shape.bit_depth == 16 ? 2 : 1;
  const int samples_per_byte = shape.bit_depth < 8 ? 8 / shape.bit_depth : 1;
  std::vector<std::vector<png_byte>> rows(h);
  for (int y = 0; y < h; ++y) {
    std::vector<png_byte>& row = rows[y];
    // Zeroed because samples below 8 bits are ORed in; it also clears the unused bits at the row's
    // end, such as 3 of 16 at width 13 and depth 1.
    row.assign(png_get_rowbytes(png, info), 0);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = SampleAt(x, y, c, shape.bit_depth);
        if (bytes_per_sample == 2) {
          row[(x * channels + c) * 2] = static_cast<png_byte>(v >> 8);
          row[(x * channels + c) * 2 + 1] = static_cast<png_byte>(v);
        } else if (samples_per_byte > 1) {
          // The leftmost pixel sits in the highest bits. At depth 2 the shifts for x = 0 to 3 are
          // 6, 4, 2 and 0, and x = 4 starts the next byte. The channel plays no part, because PNG
          // allows depths below 8 only for grey and palette images, which have one.
          const int shift = 8 - shape.bit_depth * (x % samples_per_byte + 1);
          row[x / samples_per_byte] |= static_cast<png_byte>(v << shift);
        } else {
          row[x * channels + c] = static_cast<png_byte>(v);
        }
      }
    }
  }
  // png_write_image takes all rows at once, as interlacing goes over the image several times.
  std::vector<png_bytep> pointers;
  pointers.reserve(rows.size());
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The IEND chunk is the last 12 bytes.
  if (!shape.ends) bytes.resize(bytes.size() - 12);
  return bytes;
}

// What the pixbuf loader made of the bytes, premultiplied as Cairo keeps it; empty when it
// refused them.
std::vector<uint32_t> PixbufPixels(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                    bytes.size(), nullptr);
  // Close stands before the && so that it runs even after a failed write, and its own failure
  // counts as a refusal too.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  // The pixbuf belongs to the loader, so the pixels are copied out before the loader is released.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::vector<uint32_t> pixels;
  if (pixbuf) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
        const guint8* p = data + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
        const unsigned a = has_alpha ? p[3] : 255;
        // Adding 127 rounds the division to the nearest: 200 at alpha 128 becomes 25727 / 255 =
        // 100. At alpha 255 the value stays unchanged.
        pixels.push_back(a << 24 | (p[0] * a + 127) / 255 << 16 | (p[1] * a + 127) / 255 << 8 |
                         (p[2] * a + 127) / 255);
      }
    }
  }
  g_object_unref(loader);
  return pixels;
}

std::vector<uint32_t> SurfacePixels(const ImageInfo& image) {
  cairo_surface_t* s = image.Frame(0);
  cairo_surface_flush(s);
  const auto* data = cairo_image_surface_get_data(s);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image.height; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s));
    pixels.insert(pixels.end(), row, row + image.width);
  }
  return pixels;
}

// A skin image shows the same pixels whichever decoder reads it: every colour type and depth,
// transparency chunks, interlacing, a gamma chunk (left alone) and a missing end chunk.
TEST(PngDecoderTest, GivesThePixbufLoadersPixels) {
  const PngShape shapes[] = {
      {"rgb 8", PNG_COLOR_TYPE_RGB, 8},
      {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"rgb 16 with a colour key", PNG_COLOR_TYPE_RGB, 16, false, true},
      {"rgb 8 with a colour key", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 4 with a key", PNG_COLOR_TYPE_GRAY, 4, false, true},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
      {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
      {"palette 8 with alphas", PNG_COLOR_TYPE_PALETTE, 8, false, true},
      {"rgba 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"palette 4 interlaced with alphas", PNG_COLOR_TYPE_PALETTE, 4, true, true},
      {"rgba 8 with gamma 1.0", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 1.0},
      {"rgb 8 with gamma 0.3", PNG_COLOR_TYPE_RGB, 8, false, false, 0.3},
      {"rgba 8 without its end chunk", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0, false},
  };
  for (const PngShape& shape : shapes) {
    // Odd sizes: partial bytes of small depths, and rows of every interlace pass.
    const std::string bytes = WritePng(shape, 13, 7);
    ASSERT_FALSE(bytes.empty()) << shape.what;
    const std::vector<uint32_t> expected = PixbufPixels(bytes);
    std::unique_ptr<ImageInfo> image = DecodeBitmapFrames(bytes, L"shape.png");
    // Refusing the file is a valid outcome as long as both sides agree.
    if (expected.empty()) {
      EXPECT_EQ(image, nullptr) << shape.what;
      continue;
    }
    ASSERT_NE(image, nullptr) << shape.what;
    EXPECT_EQ(image->width, 13) << shape.what;
    EXPECT_EQ(image->height, 7) << shape.what;
    EXPECT_EQ(SurfacePixels(*image), expected) << shape.what;
    // The alpha flag must follow the pixels, not the colour type: it is expected only when some
    // pixel is not fully opaque.
    bool translucent = false;
    for (uint32_t p : expected) translucent |= (p >> 24) != 255;
    EXPECT_EQ(image->alpha, translucent) << shape.what;
  }
}

}  // namespace
}  // namespace ui
