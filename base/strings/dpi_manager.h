#pragma once

// The process-wide display scale. The platform layer measures the screen and the UI framework's
// start-up stores the outcome here once; everything else only reads it.

#include <atomic>

// a * b / c rounded to the nearest integer, halves away from zero, computed in 64 bits.
// -1 when c is 0 or the result does not fit an int (the answers callers of the Windows
// function expect).
int MulDiv(int a, int b, int c);

namespace ui {

class DpiManager {
 public:
  static DpiManager& Instance();

  // Display scale in percent (100 = 96 DPI).
  int GetScale() const { return scale_.load(std::memory_order_relaxed); }
  void SetScale(int percent) { scale_.store(percent, std::memory_order_relaxed); }

  // Whether lengths are to be scaled at all.
  bool IsAdaptDpi() const { return adapt_.load(std::memory_order_relaxed); }
  void SetAdaptDpi(bool adapt) { adapt_.store(adapt, std::memory_order_relaxed); }

  // True when scaling changes anything: adapt is on and the scale is not 100.
  bool IsScaling() const { return IsAdaptDpi() && GetScale() != 100; }

  // One length: MulDiv(value, scale, 100) when scaling, else the value unchanged.
  int ScaleValue(int value) const { return IsScaling() ? MulDiv(value, GetScale(), 100) : value; }

  // A rectangle (any type with int left, top, right, bottom): the corner and the size are scaled
  // separately, so right and bottom follow from the scaled width and height.
  template <class Rect>
  void ScaleRect(Rect& rect) const {
    if (!IsScaling()) return;
    const int scale = GetScale();
    const int width = MulDiv(rect.right - rect.left, scale, 100);
    const int height = MulDiv(rect.bottom - rect.top, scale, 100);
    rect.left = MulDiv(rect.left, scale, 100);
    rect.top = MulDiv(rect.top, scale, 100);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
  }

 private:
  DpiManager() = default;

  std::atomic<int> scale_{100};
  std::atomic<bool> adapt_{false};
};

}  // namespace ui
