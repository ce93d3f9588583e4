// Our own PNG path against libpng's, on files that exercise each row filter and each format; the
// area in which one frame differs from the one before.

#include "browser/runtime/paint_frame.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using cef_runtime::DecodePngFrame;
using cef_runtime::DecodePngFrameWithLibpng;
using cef_runtime::FindChangedArea;
using cef_runtime::FrameArea;
using cef_runtime::PaintFrame;

struct Written {
  std::string bytes;
};

// libpng's write callback: it finds its destination through the io pointer given to
// png_set_write_fn, which must therefore outlive the writing.
void Append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Written*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<char*>(data), length);
}

// A PNG of noisy pixels (so every filter has work), written with one filter for every row.
std::string NoisyPng(int width, int height, int colour_type, int depth, int filter, int interlace) {
  Written out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, width, height, depth, colour_type, interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The filter argument is a mask. With one bit set every row uses that filter; with
  // PNG_ALL_FILTERS libpng chooses one for each row.
  png_set_filter(png, 0, filter);
  png_write_info(png, info);
  const int channels = colour_type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  // Width is widened first, so the product is computed in size_t. A 37-pixel RGBA row takes 37 * 4
  // * 8 / 8 = 148 bytes at 8 bits a channel and 296 at 16.
  const std::size_t row_bytes = std::size_t{static_cast<unsigned>(width)} * channels * depth / 8;
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(row_bytes));
  // Seeded from the arguments alone, so a failing case yields the same pixels on the next run.
  std::mt19937 random(width * 31 + height + filter);
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // Smooth ramps plus noise: like a page, and every filter's prediction matters.
      rows[y][i] = static_cast<png_byte>((i * 3 + y * 5) / 2 + random() % 7);
    }
  }
  std::vector<png_bytep> pointers;
  pointers.reserve(rows.size());
  for (auto& row : rows) pointers.push_back(row.data());
  // Makes the Adam7 passes itself when interlacing is on, which is why it needs pointers to all
  // the rows at once.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

TEST(PaintFrameTest, OwnPathDecodesExactlyAsLibpng) {
  struct Case {
    const char* what;
    int colour_type, depth, filter, interlace;
  } cases[] = {
      {"RGBA, no filter", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_NONE, PNG_INTERLACE_NONE},
      {"RGBA, sub", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_SUB, PNG_INTERLACE_NONE},
      {"RGBA, up", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_UP, PNG_INTERLACE_NONE},
      {"RGBA, average", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_AVG, PNG_INTERLACE_NONE},
      {"RGBA, Paeth", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_PAETH, PNG_INTERLACE_NONE},
      {"RGBA, mixed", PNG_COLOR_TYPE_RGBA, 8, PNG_ALL_FILTERS, PNG_INTERLACE_NONE},
      {"RGB, Paeth", PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH, PNG_INTERLACE_NONE},
      {"RGB, average", PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_AVG, PNG_INTERLACE_NONE},
      // Not ours: handed to libpng.
      {"RGBA, interlaced", PNG_COLOR_TYPE_RGBA, 8, PNG_ALL_FILTERS, PNG_INTERLACE_ADAM7},
      {"RGBA, 16 bits", PNG_COLOR_TYPE_RGBA, 16, PNG_ALL_FILTERS, PNG_INTERLACE_NONE},
  };
  for (const Case& c : cases) {
    for (bool premultiplied : {true, false}) {
      // Neither 37 nor 23 is a multiple of 8, so the interlaced case also has incomplete blocks at
      // its right and bottom edges.
      std::string png = NoisyPng(37, 23, c.colour_type, c.depth, c.filter, c.interlace);
      PaintFrame ours, reference;
      ASSERT_TRUE(DecodePngFrame(png, premultiplied, ours)) << c.what;
      ASSERT_TRUE(DecodePngFrameWithLibpng(png, premultiplied, reference)) << c.what;
      EXPECT_EQ(ours.width, 37) << c.what;
      EXPECT_EQ(ours.height, 23) << c.what;
      EXPECT_EQ(ours.pixels, reference.pixels) << c.what << " premultiplied " << premultiplied;
    }
  }
}

TEST(PaintFrameTest, DamagedFilesAreRefused) {
  const std::string good =
      NoisyPng(16, 8, PNG_COLOR_TYPE_RGBA, 8, PNG_ALL_FILTERS, PNG_INTERLACE_NONE);
  // Finds the chunk's type field; its data starts four bytes later, so idat + 10 below is the
  // seventh data byte.
  const std::size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  auto flipped = [&](std::size_t at) {
    std::string bad = good;
    // Inverting one bit guarantees that the byte differs, whatever it held.
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    return bad;
  };
  // A header claiming 8000 x 8000 pixels, its CRC made right: the data cannot hold them.
  std::string claims_more = good;
  // PNG integers are big-endian: 0x1F40 is 8000.
  const unsigned char side[4] = {0, 0, 0x1F, 0x40};
  // The signature takes 8 bytes, the IHDR length and type 4 each, so the width sits at 16 and the
  // height at 20.
  claims_more.replace(16, 4, reinterpret_cast<const char*>(side), 4);
  claims_more.replace(20, 4, reinterpret_cast<const char*>(side), 4);
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
  // It is stored right after them, at 29, high byte first.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(claims_more.data() + 12), 17);
  for (int i = 0; i < 4; ++i) claims_more[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  // Offset 8 + 8 + 3 is the low byte of the width, turned from 16 into 80 while the CRC stays as
  // it was. The last 12 bytes are the whole IEND chunk: length, type and CRC, with no data.
  struct Case {
    const char* what;
    std::string png;
  } cases[] = {
      {"more pixels than the data holds", claims_more},
      {"truncated", good.substr(0, good.size() / 2)},
      {"image data changed (chunk CRC)", flipped(idat + 10)},
      {"header changed (chunk CRC)", flipped(8 + 8 + 3)},
      {"no end", good.substr(0, good.size() - 12)},
      {"not a PNG", "GIF89a and more bytes than a header needs to be read at all..."},
  };
  for (const Case& c : cases) {
    PaintFrame frame;
    EXPECT_FALSE(DecodePngFrame(c.png, true, frame)) << c.what;
  }
}

// A 16 x 8 frame of one colour with the listed pixels changed (x, y).
PaintFrame FrameWith(std::initializer_list<std::pair<int, int>> changed, int width = 16) {
  PaintFrame frame;
  frame.width = width;
  frame.height = 8;
  frame.pixels.assign(std::size_t{4} * width * 8, 0x40);
  // Changes only the fourth byte of the pixel, so a comparison that skipped that byte would miss
  // it. For (5, 3) at width 16 the index is 4 * (3 * 16 + 5) + 3 = 215.
  for (auto [x, y] : changed) frame.pixels[(std::size_t{4} * (y * width + x)) + 3] = 0xFF;
  return frame;
}

TEST(PaintFrameTest, TheChangedAreaHoldsEveryChangedPixelAndNoMore) {
  struct Case {
    const char* what;
    PaintFrame next;
    // Expected left, top, width and height. Pixels (9, 1) and (2, 6) span columns 2 to 9 and rows
    // 1 to 6, hence {2, 1, 8, 6}.
    FrameArea area;
  } cases[] = {
      {"nothing changed", FrameWith({}), FrameArea{}},
      {"one pixel", FrameWith({{5, 3}}), FrameArea{5, 3, 1, 1}},
      {"the corners", FrameWith({{0, 0}, {15, 7}}), FrameArea{0, 0, 16, 8}},
      // A row between that did not change, and columns known to differ found on later rows.
      {"two pixels apart", FrameWith({{9, 1}, {2, 6}}), FrameArea{2, 1, 8, 6}},
      {"the last column of the last row", FrameWith({{15, 7}}), FrameArea{15, 7, 1, 1}},
      {"another size: all of it", FrameWith({}, 12), FrameArea{0, 0, 12, 8}},
  };
  const PaintFrame previous = FrameWith({});
  for (const Case& c : cases) {
    EXPECT_EQ(FindChangedArea(previous, c.next), c.area) << c.what;
  }
}

}  // namespace
