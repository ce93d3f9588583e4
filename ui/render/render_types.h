#pragma once

// Plain value types shared by every render interface: rectangles, points, sizes, colours and the
// text style flags. Nothing here knows Cairo or Pango; the few library handles that cross the
// interfaces are only declared, so including this header pulls in no drawing library.

#include <cstdint>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _PangoLayout PangoLayout;

namespace ui {

// 0xAARRGGBB, straight (not premultiplied) alpha; alpha 255 is opaque.
using UiColor = uint32_t;

inline constexpr uint8_t ColorAlpha(UiColor c) { return static_cast<uint8_t>(c >> 24); }
inline constexpr uint8_t ColorRed(UiColor c) { return static_cast<uint8_t>(c >> 16); }
inline constexpr uint8_t ColorGreen(UiColor c) { return static_cast<uint8_t>(c >> 8); }
inline constexpr uint8_t ColorBlue(UiColor c) { return static_cast<uint8_t>(c); }
inline constexpr UiColor MakeColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (UiColor(a) << 24) | (UiColor(r) << 16) | (UiColor(g) << 8) | UiColor(b);
}

struct UiPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const UiPoint&, const UiPoint&) = default;
};

struct UiSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const UiSize&, const UiSize&) = default;
};

// Left, top, right, bottom; right and bottom are exclusive.
struct UiRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Intersects(const UiRect& o) const {
    return !IsEmpty() && !o.IsEmpty() && left < o.right && o.left < right && top < o.bottom &&
           o.top < bottom;
  }
  UiRect Intersection(const UiRect& o) const {
    UiRect r{left > o.left ? left : o.left, top > o.top ? top : o.top,
             right < o.right ? right : o.right, bottom < o.bottom ? bottom : o.bottom};
    return r.IsEmpty() ? UiRect{} : r;
  }
  friend bool operator==(const UiRect&, const UiRect&) = default;
};

// Text style flags: the values of the DrawText flags the skins and controls were written with.
inline constexpr int kDtLeft = 0x0;
inline constexpr int kDtCenter = 0x1;
inline constexpr int kDtRight = 0x2;
inline constexpr int kDtTop = 0x0;
inline constexpr int kDtVCenter = 0x4;
inline constexpr int kDtBottom = 0x8;
inline constexpr int kDtSingleLine = 0x20;
inline constexpr int kDtNoClip = 0x100;
inline constexpr int kDtEndEllipsis = 0x8000;

}  // namespace ui
