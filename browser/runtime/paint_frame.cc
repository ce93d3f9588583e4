#include "browser/runtime/paint_frame.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/resident_pages.h"

namespace cef_runtime {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kColourTypeRgb = 2;
constexpr int kColourTypeRgba = 6;
constexpr std::size_t kMaxDeflateRatio = 1032;
// The inflate buffer a thread keeps between frames: enough for a large view; a bigger one made
// for an odd frame is let go.
constexpr std::size_t kMaxKeptScratchBytes = 40u << 20;
// The decoding's buffers, kept per thread between frames (ReleaseFrameDecodeScratch lets go):
// the image data gathered from its chunks, and the data inflated.
thread_local std::string t_compressed;
thread_local std::vector<uint8_t> t_scratch;
thread_local bool t_scratch_resident = false;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

uint32_t ReadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Colour values above alpha are clamped, so the result is valid premultiplied data whatever the
// file holds; straight alpha gets multiplied.
inline uint8_t Premultiplied(unsigned value, unsigned alpha, bool premultiplied_source) {
  if (!premultiplied_source) value = (value * alpha + 127) / 255;
  return static_cast<uint8_t>(value > alpha ? alpha : value);
}

inline uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = p > a ? p - a : a - p;
  int pb = p > b ? p - b : b - p;
  int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `previous` is the row above, already unfiltered (zeros
// for the first row).
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* previous, std::size_t length, int bpp) {
  switch (filter) {
    case kNone:
      return true;
    case kSub:
      for (std::size_t i = bpp; i < length; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case kUp:
      for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      return true;
    case kAverage:
      for (int i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i] / 2);
      for (std::size_t i = bpp; i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + previous[i]) >> 1));
      }
      return true;
    case kPaeth:
      for (int i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      for (std::size_t i = bpp; i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - bpp], previous[i], previous[i - bpp]));
      }
      return true;
  }
  return false;
}

// The common case, decoded by hand: 8-bit RGB or RGBA, not interlaced, as Chromium writes its
// frames. The image data is inflated at once (libdeflate), each row unfiltered in place and
// written straight into the frame's layout. Answers false with `handled` false for any other
// kind of PNG, which the general decoder then takes.
bool DecodeCommonPng(std::string_view png, bool premultiplied_source, PaintFrame& out,
                     bool& handled) {
  handled = false;
  const auto* data = reinterpret_cast<const uint8_t*>(png.data());
  const std::size_t size = png.size();
  if (size < 8 + 25 || std::memcmp(data, kPngSignature, 8) != 0) return false;
  const uint8_t* ihdr = data + 8;
  if (ReadBigEndian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
  const uint32_t width = ReadBigEndian32(ihdr + 8);
  const uint32_t height = ReadBigEndian32(ihdr + 12);
  const int depth = ihdr[16], colour = ihdr[17], interlace = ihdr[20];
  if (depth != 8 || (colour != kColourTypeRgb && colour != kColourTypeRgba) || interlace != 0 ||
      ihdr[18] != 0 || ihdr[19] != 0) {
    return false;
  }
  handled = true;
  if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide) return false;

  // Walk the chunks, checking each CRC, and gather the image data (in a buffer kept per thread
  // between frames, like the one below).
  std::string& compressed = t_compressed;
  compressed.clear();
  struct LetGoOfOddData {
    std::string& buffer;
    ~LetGoOfOddData() {
      if (buffer.capacity() > kMaxKeptScratchBytes) std::string().swap(buffer);
    }
  } let_go_of_data{compressed};
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    if (size - at < 12) return false;
    const uint32_t length = ReadBigEndian32(data + at);
    if (length > size - at - 12) return false;
    const uint8_t* type = data + at + 4;
    uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, type, length + 4));
    if (crc != ReadBigEndian32(type + 4 + length)) return false;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      compressed.append(reinterpret_cast<const char*>(type + 4), length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (!(type[0] & 0x20) && std::memcmp(type, "IHDR", 4) != 0) {
      return false;  // a critical chunk we do not know (a palette cannot occur here)
    }
    at += 12 + std::size_t{length};
  }

  const int bpp = colour == kColourTypeRgba ? 4 : 3;
  const std::size_t row_bytes = std::size_t{width} * bpp;
  const std::size_t filtered_size = (row_bytes + 1) * height;
  // Deflate expands by at most 1032 times: a file claiming more pixels than its data can hold
  // is refused before anything that size is allocated.
  if (filtered_size / kMaxDeflateRatio > compressed.size() + 1) return false;
  // Kept per thread between frames: a fresh 2 MB buffer costs its page faults every frame.
  std::vector<uint8_t>& scratch = t_scratch;
  t_scratch_resident = true;
  thread_local std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      inflater(nullptr, &libdeflate_free_decompressor);
  struct LetGoOfOddSizes {
    std::vector<uint8_t>& buffer;
    ~LetGoOfOddSizes() {
      if (buffer.size() > kMaxKeptScratchBytes) std::vector<uint8_t>().swap(buffer);
    }
  } let_go{scratch};
  if (!inflater) inflater.reset(libdeflate_alloc_decompressor());
  if (!inflater) return false;
  if (scratch.size() < filtered_size + row_bytes) scratch.resize(filtered_size + row_bytes);
  std::fill(scratch.begin(), scratch.begin() + row_bytes, 0);  // the row above the first
  uint8_t* zero_row = scratch.data();
  uint8_t* filtered = scratch.data() + row_bytes;
  if (libdeflate_zlib_decompress(inflater.get(), compressed.data(), compressed.size(), filtered,
                                 filtered_size, nullptr) != LIBDEFLATE_SUCCESS) {
    return false;
  }

  // Written over in place when the frame brings a buffer of this size (a recycled one): a fresh
  // one would be zeroed and faulted in first, only to be written over.
  std::vector<uint8_t>& pixels = out.pixels;
  if (pixels.size() != std::size_t{width} * height * 4)
    pixels.resize(std::size_t{width} * height * 4);
  const uint8_t* previous = zero_row;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = filtered + y * (row_bytes + 1);
    if (!Unfilter(row[0], row + 1, previous, row_bytes, bpp)) return false;
    const uint8_t* in = row + 1;
    uint8_t* dst = pixels.data() + std::size_t{y} * width * 4;
    if (bpp == 4) {
      for (uint32_t x = 0; x < width; ++x, in += 4, dst += 4) {
        unsigned alpha = in[3];
        dst[0] = Premultiplied(in[2], alpha, premultiplied_source);
        dst[1] = Premultiplied(in[1], alpha, premultiplied_source);
        dst[2] = Premultiplied(in[0], alpha, premultiplied_source);
        dst[3] = static_cast<uint8_t>(alpha);
      }
    } else {
      for (uint32_t x = 0; x < width; ++x, in += 3, dst += 4) {
        dst[0] = in[2];
        dst[1] = in[1];
        dst[2] = in[0];
        dst[3] = 0xFF;
      }
    }
    previous = row + 1;
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  return true;
}

uint32_t PixelAt(const uint8_t* row, int x) {
  uint32_t value;
  std::memcpy(&value, row + std::size_t{4} * x, sizeof(value));
  return value;
}

}  // namespace

FrameArea FindChangedArea(const PaintFrame& previous, const PaintFrame& next) {
  const FrameArea whole{0, 0, next.width, next.height};
  const std::size_t row_bytes = std::size_t{4} * std::max(next.width, 0);
  const std::size_t bytes = row_bytes * std::max(next.height, 0);
  if (previous.width != next.width || previous.height != next.height ||
      previous.pixels.size() < bytes || next.pixels.size() < bytes) {
    return whole;
  }
  auto row = [row_bytes](const PaintFrame& frame, int y) {
    return frame.pixels.data() + row_bytes * y;
  };
  auto same_row = [&](int y) {
    return std::memcmp(row(previous, y), row(next, y), row_bytes) == 0;
  };
  int top = 0;
  while (top < next.height && same_row(top)) ++top;
  if (top == next.height) return FrameArea{};
  int bottom = next.height;
  while (bottom > top && same_row(bottom - 1)) --bottom;
  // Each row between is searched only outside the columns already known to differ.
  int left = next.width;
  int right = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* a = row(previous, y);
    const uint8_t* b = row(next, y);
    int x = 0;
    while (x < left && PixelAt(a, x) == PixelAt(b, x)) ++x;
    left = std::min(left, x);
    x = next.width;
    while (x > right && PixelAt(a, x - 1) == PixelAt(b, x - 1)) --x;
    right = std::max(right, x);
  }
  return FrameArea{left, top, right - left, bottom - top};
}

std::size_t FrameDecodeScratchBytes() {
  return t_compressed.capacity() + (t_scratch_resident ? t_scratch.capacity() : 0);
}

void ReleaseFrameDecodeScratch() {
  std::string().swap(t_compressed);
  // Its pages only: freed, a block this large would stay in the thread's arena.
  base::ReleaseResidentPages(t_scratch.data(), t_scratch.capacity());
  t_scratch_resident = false;
}

bool DecodePngFrame(std::string_view png, bool premultiplied_source, PaintFrame& out) {
  bool handled = false;
  if (DecodeCommonPng(png, premultiplied_source, out, handled)) return true;
  return !handled && DecodePngFrameWithLibpng(png, premultiplied_source, out);
}

bool DecodePngFrameWithLibpng(std::string_view png, bool premultiplied_source, PaintFrame& out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxFrameSide ||
      image.height > kMaxFrameSide) {
    png_image_free(&image);
    return false;
  }
  // 8-bit sRGB output: libpng hands the stored channel values through unchanged.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    unsigned alpha = pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      pixels[i + c] = Premultiplied(pixels[i + c], alpha, premultiplied_source);
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace cef_runtime
