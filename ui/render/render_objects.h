#pragma once

// The drawing objects the render factory makes: pen, brush, path, transform matrix, the 32-bit
// surface bitmap and the clip helper. Every object is owned by whoever asked the factory for it
// and is deleted through its interface. Like every framework object they can hand out weak
// callbacks (base::SupportWeakCallback), though none of them does so itself.

#include <cstdint>
#include <memory>

#include "base/weak_callback.h"
#include "ui/render/render_types.h"

namespace ui {

// Numeric values of the cap, join and dash enumerations the skins and controls use.
enum LineCap : int { kCapFlat = 0, kCapSquare = 1, kCapRound = 2, kCapTriangle = 3 };
enum DashCap : int { kDashCapFlat = 0, kDashCapRound = 2, kDashCapTriangle = 3 };
enum LineJoin : int { kJoinMiter = 0, kJoinBevel = 1, kJoinRound = 2 };
enum DashStyle : int {
  kDashSolid = 0,
  kDashDash = 1,
  kDashDot = 2,
  kDashDashDot = 3,
  kDashDashDotDot = 4
};
enum FillMode : int { kFillAlternate = 0, kFillWinding = 1 };

class IPen : public base::SupportWeakCallback {
 public:
  ~IPen() override = default;
  virtual std::unique_ptr<IPen> Clone() const = 0;
  virtual void SetWidth(int width) = 0;
  virtual int GetWidth() const = 0;
  virtual void SetColor(UiColor color) = 0;
  virtual UiColor GetColor() const = 0;
  virtual void SetStartCap(int cap) = 0;
  virtual void SetEndCap(int cap) = 0;
  virtual void SetDashCap(int cap) = 0;
  virtual int GetStartCap() const = 0;
  virtual int GetEndCap() const = 0;
  virtual int GetDashCap() const = 0;
  virtual void SetLineJoin(int join) = 0;
  virtual int GetLineJoin() const = 0;
  virtual void SetDashStyle(int style) = 0;
  virtual int GetDashStyle() const = 0;
};

class IBitmap;

class IBrush : public base::SupportWeakCallback {
 public:
  ~IBrush() override = default;
  virtual std::unique_ptr<IBrush> Clone() const = 0;
  virtual UiColor GetColor() const = 0;
  // Always null: no brush owns a bitmap; kept because the control layer asks.
  virtual IBitmap* GetBitmap() const = 0;
};

class IMatrix : public base::SupportWeakCallback {
 public:
  ~IMatrix() override = default;
  // Every transform is prepended: it applies to points before the ones already in the matrix.
  virtual void Translate(int dx, int dy) = 0;
  virtual void Scale(int sx, int sy) = 0;
  virtual void Rotate(float degrees) = 0;
  virtual void RotateAt(float degrees, const UiPoint& centre) = 0;
  // Maps a point through the matrix (for tests and hit testing).
  virtual void TransformPoint(double* x, double* y) const = 0;
};

class IPath : public base::SupportWeakCallback {
 public:
  ~IPath() override = default;
  virtual std::unique_ptr<IPath> Clone() const = 0;
  virtual void Reset() = 0;
  virtual void SetFillMode(int mode) = 0;
  virtual int GetFillMode() const = 0;
  virtual void StartFigure() = 0;
  virtual void CloseFigure() = 0;
  virtual void AddLine(int x1, int y1, int x2, int y2) = 0;
  virtual void AddLines(const UiPoint* points, int count) = 0;
  virtual void AddBezier(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) = 0;
  // Cardinal spline through the points, tension 0.5.
  virtual void AddCurve(const UiPoint* points, int count) = 0;
  virtual void AddRect(const UiRect& rect) = 0;
  virtual void AddRectLTRB(int left, int top, int right, int bottom) = 0;
  virtual void AddEllipse(const UiRect& rect) = 0;
  virtual void AddEllipseLTRB(int left, int top, int right, int bottom) = 0;
  virtual void AddArc(int x, int y, int width, int height, float start_deg, float sweep_deg) = 0;
  virtual void AddPie(int x, int y, int width, int height, float start_deg, float sweep_deg) = 0;
  virtual void AddPolygon(const UiPoint* points, int count) = 0;
  // Bounds of the filled path, or of its stroke when a pen is given; all 0 for an empty path.
  virtual UiRect GetBounds(const IPen* pen) const = 0;
  virtual bool ContainsPoint(int x, int y) const = 0;
  virtual bool StrokeContainsPoint(int x, int y, const IPen& pen) const = 0;
  virtual void Transform(const IMatrix& matrix) = 0;
};

// A 32-bpp surface: bytes blue, green, red, alpha per pixel (premultiplied), rows of exactly
// width × 4 bytes, first row at the top.
class IBitmap : public base::SupportWeakCallback {
 public:
  ~IBitmap() override = default;
  // Replaces any surface by a new one of this size (contents not cleared). Rows are always
  // top-down; `flip` is accepted for the callers that pass it. False, and no surface, for a
  // non-positive size or when the surface cannot be made.
  virtual bool Init(int width, int height, bool flip) = 0;
  // All pixels transparent black.
  virtual void Clear() = 0;
  // Hands the surface to the caller (who must cairo_surface_destroy it); the bitmap is empty.
  virtual cairo_surface_t* DetachBitmap() = 0;
  virtual cairo_surface_t* GetBitmap() const = 0;
  virtual uint8_t* GetBits() = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  // Sets all four bytes of every pixel of `rect` (clamped to the bitmap) to `value`.
  virtual void ClearAlpha(const UiRect& rect, uint8_t value) = 0;
  // Makes the pixels of `rect` opaque, except the four corner squares left by `insets`
  // (measured from the bitmap's edges). A pixel whose alpha equals a non-zero `key` becomes
  // fully transparent instead (colour bytes zeroed too).
  virtual void RestoreAlpha(const UiRect& rect, const UiRect& insets, uint8_t key) = 0;
};

// Nested clips on a drawing context: each Create* pushes one, ClearClip pops the latest.
class IClip : public base::SupportWeakCallback {
 public:
  ~IClip() override = default;
  virtual void CreateClip(cairo_t* cr, const UiRect& rect) = 0;
  virtual void CreateRoundClip(cairo_t* cr, const UiRect& rect, int width, int height) = 0;
  virtual void ClearClip(cairo_t* cr) = 0;
};

}  // namespace ui
