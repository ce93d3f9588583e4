#pragma once

// A decoded image: every frame as a premultiplied ARGB32 surface, the frame delays of an
// animated image and whether any pixel is translucent. Shared through the image cache; once
// shared, the UI thread's (Frame may decode released pixels again).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/render/render_types.h"

namespace ui {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const;
};
// A surface with one owner.
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A still image at least this large, whose file is at most kReleasableSourceShare of its pixels,
// keeps its file so that its pixels may go back to the system while nothing draws it.
inline constexpr std::size_t kReleasableImageBytes = std::size_t{1} << 20;
inline constexpr std::size_t kReleasableSourceShare = 4;

struct ImageInfo {
  int width = 0;
  int height = 0;
  std::wstring path;   // the cache key the image was loaded under
  bool alpha = false;  // some pixel of some frame has alpha below 255
  bool cached = false;
  // Delay of each frame in hundredths of a second; empty for a single frame.
  std::vector<int> frame_delays;
  std::vector<SurfacePtr> frames;

  // The file the image was decoded from, kept only for a large still image (KeepSource).
  std::string source;

  int FrameCount() const { return static_cast<int>(frames.size()); }
  // The frame's surface, or null outside 0..FrameCount()-1. Pixels that went back
  // (ReleasePixels) are decoded again from the source first, into the same surface.
  cairo_surface_t* Frame(int index) const;
  // Keeps |bytes|, the file the image was decoded from, when the image is a large still one
  // whose file is far smaller than its pixels; otherwise leaves them.
  void KeepSource(std::string&& bytes);
  // Hands the pages of the pixels back to the system (they are decoded again when next asked
  // for); false for an image that keeps no source.
  bool ReleasePixels();
  bool PixelsReleased() const { return released_; }

 private:
  void RestorePixels() const;
  mutable bool released_ = false;
};

// Images past these limits are refused from the size they declare, before room for their pixels
// is taken: a few hundred bytes may declare gigabytes. No skin comes near them (the largest image
// of the launcher's skin is its 1340 × 750 window background).
inline constexpr int kMaxImageSide = 8192;
// Pixels of one frame (64 MiB decoded).
inline constexpr std::int64_t kMaxImagePixels = 16 * 1024 * 1024;
// Frames of an animation, and their pixels in all: each frame is kept as a whole canvas
// (128 MiB decoded).
inline constexpr int kMaxImageFrames = 1000;
inline constexpr std::int64_t kMaxAnimationPixels = 32 * 1024 * 1024;

// Whether one frame of that size is within the limits above.
bool ImageSizeAllowed(int width, int height);

// Decodes PNG, JPEG, BMP, ICO and GIF (every frame, composited by its disposal method) from
// the file's bytes; the format is recognised from the content. Null when the bytes are not one
// of these formats, are damaged, or declare an image past the limits (logged with `path`). The
// caller owns the result; the bytes stay the caller's.
std::unique_ptr<ImageInfo> DecodeBitmapFrames(std::string_view bytes, const std::wstring& path);

}  // namespace ui
