/*
 * Draws shapes, images and text with Cairo and Pango into one off-screen bitmap. Resize makes the
 * bitmap and the Cairo context on it; until then the drawing calls return without effect. Clips
 * live in the Cairo state and are counted by clip_depth_, while the window origin is kept apart in
 * origin_ and applied afresh to each operation by ScopedOp. Images are cut into nine-grid pieces
 * that end in DrawPiece, which may reuse scaled copies. Text is laid out by Pango with a font
 * looked up in the resources.
 */
#include "ui/render/render_context_cairo.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/strings/dpi_manager.h"
#include "ui/render/cairo_brush.h"
#include "ui/render/cairo_matrix.h"
#include "ui/render/cairo_path.h"
#include "ui/render/cairo_pen.h"
#include "ui/render/nine_grid.h"
#include "ui/render/pango_text.h"
#include "ui/render/scaled_piece_cache.h"

namespace ui {

bool RenderContext_Cairo::textAntialias = false;

// Brackets one drawing operation: saves the Cairo state (the clips set through SetClip stay
// below it), applies the window origin and restores everything afterwards.
class RenderContext_Cairo::ScopedOp {
 public:
  // Starts from the identity matrix so that an origin already applied is not counted twice: with
  // origin (10, 20), logical (15, 25) lands on device (5, 5). cairo_save does not cover the
  // current path, so leftovers are dropped by hand or they would join the next shape.
  explicit ScopedOp(RenderContext_Cairo* rc) : cr_(rc->cr_) {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_translate(cr_, -rc->origin_.x, -rc->origin_.y);
    cairo_new_path(cr_);
  }
  // Also undoes any clip, source, operator or antialias mode set during the operation, so the
  // methods below change these without putting them back.
  ~ScopedOp() { cairo_restore(cr_); }
  ScopedOp(const ScopedOp&) = delete;
  ScopedOp& operator=(const ScopedOp&) = delete;

 private:
  cairo_t* cr_;
};

namespace {

// Narrows the current clip to whole pixels. The rectangle joins the current path, so that path
// must be empty on entry; cairo_clip then consumes it. The old antialias mode returns so that
// later drawing keeps its smoothing.
void ClipToRect(cairo_t* cr, const UiRect& r) {
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_antialias_t old = cairo_get_antialias(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_clip(cr);
  cairo_set_antialias(cr, old);
}

// Scales only the alpha byte and cuts the fraction: alpha 200 with fade 128 gives 100.39, stored
// as 100. The colour bytes stay, as they are not premultiplied here.
UiColor FadeColor(UiColor color, uint8_t fade) {
  if (fade == 255) return color;
  uint8_t alpha = static_cast<uint8_t>(ColorAlpha(color) * double(fade) / 255.0);
  return (color & 0x00FFFFFFu) | (UiColor(alpha) << 24);
}

// Pixel-exact strokes without antialiasing: odd widths sit on pixel centres.
double StrokeOffset(int pen_width) { return (pen_width % 2) ? 0.5 : 0.0; }

}  // namespace

// The resources are borrowed and shared with clones. They may be null: named colours and text then
// draw nothing, and MeasureText gives its smallest box.
RenderContext_Cairo::RenderContext_Cairo(IRenderResources* resources) : resources_(resources) {}

RenderContext_Cairo::~RenderContext_Cairo() {
  // What this context's window drew leaves with it.
  ScaledPieceCache::ForgetOwnerOnThisThread(this);
  // Runs before the members are destroyed, so the Cairo context goes before the bitmap it draws
  // on.
  DropSurfaceState();
  if (pango_) g_object_unref(pango_);
}

// The clips die with the Cairo context, so the depth and the saved states must go too; a later
// ClearClip would otherwise restore a state the new context never saved. The origin is kept across
// a Resize.
void RenderContext_Cairo::DropSurfaceState() {
  if (cr_) cairo_destroy(cr_);
  cr_ = nullptr;
  clip_depth_ = 0;
  saved_.clear();
}

cairo_t* RenderContext_Cairo::GetDC() {
  // Direct drawing works in the same logical coordinates as every operation here.
  if (cr_) {
    // SetWindowOrg and OffsetWindowOrg change only origin_, so direct drawing after a move of the
    // origin needs a fresh GetDC call.
    cairo_identity_matrix(cr_);
    cairo_translate(cr_, -origin_.x, -origin_.y);
  }
  return cr_;
}

bool RenderContext_Cairo::Resize(int width, int height, bool flip) {
  if (bitmap_.GetBitmap() && bitmap_.GetWidth() == width && bitmap_.GetHeight() == height)
    return false;
  // From here the old content, clips and saved states are gone even if Init fails; cr_ then stays
  // null and drawing does nothing.
  DropSurfaceState();
  if (!bitmap_.Init(width, height, flip)) return false;
  cr_ = cairo_create(bitmap_.GetBitmap());
  return true;
}

// Carries over the size and pixels only. Origin, clips, saved states and the transparent flag are
// not copied.
std::unique_ptr<IRenderContext> RenderContext_Cairo::Clone() {
  auto copy = std::make_unique<RenderContext_Cairo>(resources_);
  if (bitmap_.GetBitmap() && copy->Resize(GetWidth(), GetHeight(), true)) {
    // One block copy relies on rows of 4 bytes per pixel without padding: 100 x 50 pixels are
    // 20000 bytes.
    std::memcpy(copy->GetBits(), GetBits(), size_t(GetWidth()) * GetHeight() * 4);
    // The pixels were written behind Cairo's back, so it has to be told before it next uses the
    // surface.
    cairo_surface_mark_dirty(copy->GetSurface());
  }
  return copy;
}

// Ends the Cairo context first so that nothing here still draws on the surface the caller takes
// over. Drawing needs a new Resize afterwards.
cairo_surface_t* RenderContext_Cairo::DetachBitmap() {
  DropSurfaceState();
  cairo_surface_t* s = bitmap_.DetachBitmap();
  if (s) cairo_surface_flush(s);
  return s;
}

bool RenderContext_Cairo::SetRenderTransparent(bool transparent) {
  bool old = render_transparent_;
  render_transparent_ = transparent;
  return old;
}

// Only notes the depth and origin; no Cairo state is saved here.
int RenderContext_Cairo::Save() {
  saved_.push_back({clip_depth_, origin_});
  return static_cast<int>(saved_.size());
}

// Pops clips down to the noted depth: saved at 1 and now at 3, it calls ClearClip twice. Clips
// removed since the Save do not come back. Without a matching Save it changes nothing and returns
// 0.
int RenderContext_Cairo::Restore() {
  if (saved_.empty()) return 0;
  SavedState state = saved_.back();
  saved_.pop_back();
  while (clip_depth_ > state.clip_depth) ClearClip();
  origin_ = state.origin;
  return static_cast<int>(saved_.size());
}

UiPoint RenderContext_Cairo::OffsetWindowOrg(const UiPoint& delta) {
  UiPoint old = origin_;
  origin_.x += delta.x;
  origin_.y += delta.y;
  return old;
}

UiPoint RenderContext_Cairo::SetWindowOrg(const UiPoint& origin) {
  UiPoint old = origin_;
  origin_ = origin;
  return old;
}

// The rectangle is read with the origin of this moment; moving the origin later does not move the
// clip. Each clip raises the depth by one, which ClearClip and Restore rely on.
void RenderContext_Cairo::SetClip(const UiRect& rect) {
  if (!cr_) return;
  cairo_identity_matrix(cr_);
  cairo_translate(cr_, -origin_.x, -origin_.y);
  clip_.CreateClip(cr_, rect);
  ++clip_depth_;
}

void RenderContext_Cairo::SetRoundClip(const UiRect& rect, int width, int height) {
  if (!cr_) return;
  cairo_identity_matrix(cr_);
  cairo_translate(cr_, -origin_.x, -origin_.y);
  clip_.CreateRoundClip(cr_, rect, width, height);
  ++clip_depth_;
}

void RenderContext_Cairo::ClearClip() {
  // An unbalanced restore would put the Cairo context into a permanent error state.
  if (!cr_ || clip_depth_ == 0) return;
  clip_.ClearClip(cr_);
  --clip_depth_;
}

bool RenderContext_Cairo::BitBlt(int x, int y, int cx, int cy, cairo_surface_t* source, int sx,
                                 int sy) {
  if (!cr_ || !source || cx <= 0 || cy <= 0) return false;
  ScopedOp op(this);
  // Replaces the destination including its alpha, where the default operator would blend.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  // Shifts the source so that its pixel (sx, sy) falls on (x, y): x 50 and sx 10 put its left edge
  // at 40.
  cairo_set_source_surface(cr_, source, x - sx, y - sy);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr_, x, y, cx, cy);
  cairo_fill(cr_);
  return true;
}

bool RenderContext_Cairo::AlphaBlend(int x, int y, int w, int h, cairo_surface_t* source, int sx,
                                     int sy, int sw, int sh, uint8_t alpha) {
  if (!cr_ || !source || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  DrawPiece(source, {x, y, x + w, y + h}, {sx, sy, sx + sw, sy + sh}, alpha / 255.0);
  return true;
}

// Draws one source rectangle into one destination rectangle, from a kept scaled copy if there is
// one. Pass unchanging only for images whose pixels stay fixed, or an outdated copy may be shown.
void RenderContext_Cairo::DrawPiece(cairo_surface_t* image, const UiRect& dest,
                                    const UiRect& source, double alpha, bool unchanging) {
  const bool same_size = dest.Width() == source.Width() && dest.Height() == source.Height();
  cairo_surface_t* kept = nullptr;
  if (!same_size && unchanging) {
    // Passing this as owner lets the destructor make the cache forget what was drawn for this
    // context.
    kept = ScaledPieceCache::ForThisThread().Find(image, source, dest.Width(), dest.Height(), this);
  }
  cairo_pattern_t* pattern = nullptr;
  if (kept) {
    pattern = cairo_pattern_create_for_surface(kept);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // A pattern matrix maps drawing coordinates to pattern coordinates, hence the minus: with
    // dest.left 30, x 30 reads column 0 of the copy.
    cairo_matrix_init_translate(&m, -dest.left, -dest.top);
    cairo_pattern_set_matrix(pattern, &m);
  } else {
    pattern = CreatePiecePattern(image, source, dest);
  }

  ScopedOp op(this);
  cairo_set_source(cr_, pattern);
  cairo_rectangle(cr_, dest.left, dest.top, dest.Width(), dest.Height());
  if (alpha >= 1.0) {
    cairo_fill(cr_);
  } else {
    // cairo_fill takes no extra alpha, so the rectangle becomes the clip and the paint carries the
    // alpha.
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, alpha);
  }
  // cairo_set_source holds its own reference, so ours can go while the operation is still open.
  cairo_pattern_destroy(pattern);
}

void RenderContext_Cairo::DrawTiledMiddle(cairo_surface_t* image, const UiRect& dest,
                                          const UiRect& source, bool tile_x, bool tile_y,
                                          const UiRect& area, double alpha) {
  UiRect visible = dest.Intersection(area);
  if (visible.IsEmpty()) return;
  if (tile_x && tile_y) {
    // Unscaled tiles in both directions: one repeating fill, however small the tile.
    cairo_surface_t* sub = cairo_surface_create_for_rectangle(image, source.left, source.top,
                                                              source.Width(), source.Height());
    // The sub-surface confines the repeat to the source rectangle; repeating the whole image would
    // bring in its other parts.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(sub);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -dest.left, -dest.top);
    cairo_pattern_set_matrix(pattern, &m);
    ScopedOp op(this);
    cairo_set_source(cr_, pattern);
    ClipToRect(cr_, visible);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(sub);
    return;
  }
  if (tile_x) {
    int tw = source.Width();
    // Skips tiles wholly left of the visible part: with dest.left 0, tiles 16 wide and
    // visible.left 40, first is 2 and drawing starts at x 32.
    int first = (visible.left - dest.left) / tw;
    for (int x = dest.left + first * tw; x < visible.right; x += tw) {
      // The last tile is cut, not squeezed: with dest.right 100 and x 96 only 4 columns remain,
      // and the source is narrowed to match.
      int w = std::min(tw, dest.right - x);
      DrawPiece(image, {x, dest.top, x + w, dest.bottom},
                {source.left, source.top, source.left + w, source.bottom}, alpha,
                /*unchanging=*/true);
    }
    return;
  }
  // Reached with vertical tiling only: the same walk along y, each tile stretched over the full
  // width of dest.
  int th = source.Height();
  int first = (visible.top - dest.top) / th;
  for (int y = dest.top + first * th; y < visible.bottom; y += th) {
    int h = std::min(th, dest.bottom - y);
    DrawPiece(image, {dest.left, y, dest.right, y + h},
              {source.left, source.top, source.right, source.top + h}, alpha,
              /*unchanging=*/true);
  }
}

void RenderContext_Cairo::DrawImage(const UiRect& paint, cairo_surface_t* image, const UiRect& dest,
                                    const UiRect& source, const UiRect& corner, uint8_t fade,
                                    bool xtiled, bool ytiled) {
  if (!cr_ || !image || fade == 0 || !dest.Intersects(paint)) return;
  // The width and height calls below work only on image surfaces.
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return;
  UiRect bounds{0, 0, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)};
  // Each inset is scaled on its own, so asymmetric insets stay exact.
  const DpiManager& dpi = DpiManager::Instance();
  UiRect scaled{dpi.ScaleValue(corner.left), dpi.ScaleValue(corner.top),
                dpi.ScaleValue(corner.right), dpi.ScaleValue(corner.bottom)};
  UiRect area = dest.Intersection(paint);
  Save();
  SetClip(area);  // nothing outside the destination, whatever the insets
  double alpha = fade / 255.0;
  for (const ImagePiece& piece : LayoutNineGrid(dest, source, corner, scaled, xtiled, ytiled)) {
    if (!piece.dest.Intersects(area)) continue;
    UiRect src = piece.source.Intersection(bounds);
    if (src != piece.source) continue;  // a source outside the image is not drawn
    if (piece.tile_x || piece.tile_y)
      DrawTiledMiddle(image, piece.dest, src, piece.tile_x, piece.tile_y, area, alpha);
    else
      DrawPiece(image, piece.dest, src, alpha, /*unchanging=*/true);
  }
  // Takes off the clip set above, so a return added between the two would leave it on.
  Restore();
}

void RenderContext_Cairo::DrawNamedColor(const UiRect& rect, const std::wstring& name,
                                         uint8_t fade) {
  if (name.empty() || !resources_) return;
  DrawColor(rect, resources_->GetNamedColor(name), fade);
}

void RenderContext_Cairo::DrawColor(const UiRect& rect, UiColor color, uint8_t fade) {
  if (!cr_ || rect.IsEmpty()) return;
  ScopedOp op(this);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr_, FadeColor(color, fade));
  cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_fill(cr_);
}

// The pen must be a Pen_Cairo, as the cast is unchecked; the same holds for the other methods
// taking pens, paths, brushes or matrices.
void RenderContext_Cairo::DrawPenLine(const IPen& pen, int x1, int y1, int x2, int y2) {
  if (!cr_) return;
  ScopedOp op(this);
  static_cast<const Pen_Cairo&>(pen).Apply(cr_);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_stroke(cr_);
}

void RenderContext_Cairo::DrawLine(const UiRect& rect, int pen_width, UiColor color) {
  if (!cr_) return;
  ScopedOp op(this);
  Pen_Cairo(color, pen_width).Apply(cr_);
  // Set after the pen is applied so that this mode has the last word.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  // A stroke is centred on its line: width 1 at y 10 moves to 10.5 and fills row 10 exactly, while
  // width 2 needs no shift to cover rows 9 and 10.
  double o = StrokeOffset(pen_width);
  cairo_move_to(cr_, rect.left + o, rect.top + o);
  cairo_line_to(cr_, rect.right + o, rect.bottom + o);
  cairo_stroke(cr_);
}

void RenderContext_Cairo::DrawBezier(const IPen& pen, int x1, int y1, int x2, int y2, int x3,
                                     int y3, int x4, int y4) {
  if (!cr_) return;
  ScopedOp op(this);
  static_cast<const Pen_Cairo&>(pen).Apply(cr_);
  cairo_move_to(cr_, x1, y1);
  cairo_curve_to(cr_, x2, y2, x3, y3, x4, y4);
  cairo_stroke(cr_);
}

void RenderContext_Cairo::DrawRect(const UiRect& rect, int pen_width, UiColor color) {
  if (!cr_) return;
  ScopedOp op(this);
  Pen_Cairo(color, pen_width).Apply(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  double o = StrokeOffset(pen_width);
  // The far edges lie on right and bottom themselves: from 0 to 10 with pen 1, columns 0 and 10
  // are marked, the latter just past what DrawColor fills.
  cairo_rectangle(cr_, rect.left + o, rect.top + o, rect.Width(), rect.Height());
  cairo_stroke(cr_);
}

void RenderContext_Cairo::DrawRoundRect(const UiRect& r, const UiSize& corner, int pen_width,
                                        UiColor color) {
  if (!cr_) return;
  // Straight edges start a whole ellipse size in from the corners; the figure joins each arc
  // to the next line.
  Path_Cairo path;
  // These are full ellipse sizes, not radii: with r.left 0 and cx 10 the first arc ends at x 5 and
  // the top line starts at x 10.
  int cx = corner.cx, cy = corner.cy;
  path.AddArc(r.left, r.top, cx, cy, 180, 90);
  path.AddLine(r.left + cx, r.top, r.right - cx, r.top);
  path.AddArc(r.right - cx, r.top, cx, cy, 270, 90);
  path.AddLine(r.right, r.top + cy, r.right, r.bottom - cy);
  path.AddArc(r.right - cx, r.bottom - cy, cx, cy, 0, 90);
  path.AddLine(r.right - cx, r.bottom, r.left + cx, r.bottom);
  path.AddArc(r.left, r.bottom - cy, cx, cy, 90, 90);
  path.AddLine(r.left, r.bottom - cy, r.left, r.top + cy);
  path.CloseFigure();
  DrawPath(path, Pen_Cairo(color, pen_width));
}

void RenderContext_Cairo::DrawEllipse(const UiRect& rect, int pen_width, UiColor color) {
  Path_Cairo path;
  path.AddEllipse(rect);
  DrawPath(path, Pen_Cairo(color, pen_width));
}

void RenderContext_Cairo::FillEllipse(const UiRect& rect, UiColor color) {
  Path_Cairo path;
  path.AddEllipse(rect);
  FillPath(path, Brush_Cairo(color));
}

void RenderContext_Cairo::DrawPath(const IPath& path, const IPen& pen) {
  if (!cr_) return;
  ScopedOp op(this);
  static_cast<const Path_Cairo&>(path).Replay(cr_);
  static_cast<const Pen_Cairo&>(pen).Apply(cr_);
  cairo_stroke(cr_);
}

void RenderContext_Cairo::FillPath(const IPath& path, const IBrush& brush) {
  if (!cr_) return;
  ScopedOp op(this);
  static_cast<const Path_Cairo&>(path).Replay(cr_);
  static_cast<const Brush_Cairo&>(brush).Apply(cr_);
  cairo_fill(cr_);
}

void RenderContext_Cairo::DrawPathGradient(const IPath& path, const IPen& pen, const UiPoint& start,
                                           const UiPoint& end,
                                           const std::vector<GradientStop>& stops) {
  if (!cr_ || stops.empty()) return;
  ScopedOp op(this);
  static_cast<const Path_Cairo&>(path).Replay(cr_);
  static_cast<const Pen_Cairo&>(pen).Apply(cr_);
  // The end points are logical coordinates like the path, so the gradient moves with the window
  // origin.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  for (const GradientStop& stop : stops) {
    const UiColor c = stop.color;
    cairo_pattern_add_color_stop_rgba(gradient, stop.offset, ColorRed(c) / 255.0,
                                      ColorGreen(c) / 255.0, ColorBlue(c) / 255.0,
                                      ColorAlpha(c) / 255.0);
  }
  // Beyond the ends the colours start over: from x 0 to 100, a point at x 130 takes the colour at
  // offset 0.3.
  cairo_pattern_set_extend(gradient, CAIRO_EXTEND_REPEAT);
  // Comes after the pen so that the gradient, not a pen colour, is what the stroke uses.
  cairo_set_source(cr_, gradient);
  cairo_stroke(cr_);
  cairo_pattern_destroy(gradient);
}

void RenderContext_Cairo::DrawImageTransformed(cairo_surface_t* image, int x, int y,
                                               const IMatrix& transform, uint8_t fade) {
  if (!cr_ || !image || fade == 0) return;
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const double* v = static_cast<const Matrix_Cairo&>(transform).values();
  cairo_matrix_t m;
  cairo_matrix_init(&m, v[0], v[1], v[2], v[3], v[4], v[5]);
  ScopedOp op(this);
  // Added on top of the origin shift, so points are transformed in logical coordinates first and
  // the origin is taken off last.
  cairo_transform(cr_, &m);
  cairo_set_source_surface(cr_, image, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr_, x, y, cairo_image_surface_get_width(image),
                  cairo_image_surface_get_height(image));
  if (fade == 255) {
    cairo_fill(cr_);
  } else {
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, fade / 255.0);
  }
}

// Made on first use and kept until the destructor. It does not depend on the surface, so text can
// be measured before any Resize.
PangoContext* RenderContext_Cairo::Pango() {
  if (!pango_) {
    pango_ = CreateTextContext();
  }
  return pango_;
}

void RenderContext_Cairo::DrawText(const UiRect& rect, const std::wstring& text, UiColor color,
                                   const std::wstring& font_id, int style, uint8_t fade,
                                   bool line_limit) {
  if (!cr_ || text.empty() || !resources_) return;
  const RenderFont* font = resources_->GetFont(font_id);
  if (!font) return;
  // Colour alpha and fade multiply, fraction cut: 128 and 128 give 64.
  uint8_t alpha = static_cast<uint8_t>(ColorAlpha(color) / 255.0 * fade);
  // Text never reaches full opacity: layered windows have always shown it at 254.
  if (alpha == 255) alpha = 254;
  PangoLayout* layout = CreateTextLayout(Pango(), *font, text, style, rect.Width(), rect.Height());
  {
    ScopedOp op(this);
    if (!(style & kDtNoClip)) ClipToRect(cr_, rect);
    SetSourceColor(cr_, (color & 0x00FFFFFFu) | (UiColor(alpha) << 24));
    PlaceLayout(cr_, layout, rect, style, line_limit, false);
  }
  g_object_unref(layout);
}

void RenderContext_Cairo::DrawTextWithEffect(const UiRect& rect, const std::wstring& text,
                                             UiColor color, const std::wstring& font_id, int style,
                                             ITextEffect* effect, bool line_limit) {
  if (!effect) {
    // Without an effect this is plain text at full fade.
    DrawText(rect, text, color, font_id, style, 255, line_limit);
    return;
  }
  if (!cr_ || text.empty() || !resources_) return;
  const RenderFont* font = resources_->GetFont(font_id);
  if (!font) return;
  PangoLayout* layout = CreateTextLayout(Pango(), *font, text, style, rect.Width(), rect.Height());
  {
    ScopedOp op(this);
    if (!(style & kDtNoClip)) ClipToRect(cr_, rect);
    // The colour goes in unchanged; the cap at 254 in DrawText is not applied here.
    effect->DrawText(cr_, layout, rect, color, style, line_limit);
  }
  g_object_unref(layout);
}

UiRect RenderContext_Cairo::MeasureText(const std::wstring& text, const std::wstring& font_id,
                                        int style, int width) {
  const RenderFont* font = resources_ ? resources_->GetFont(font_id) : nullptr;
  if (!font || text.empty()) return {0, 0, 1, 1};
  // Only the no-wrap flag counts when measuring.
  int measure_style = style & kDtSingleLine;
  PangoLayout* layout = CreateTextLayout(Pango(), *font, text, measure_style, width, -1);
  PangoRectangle logical;
  // Pango counts in units of 1/PANGO_SCALE pixel, so the sizes are divided before use.
  pango_layout_get_extents(layout, nullptr, &logical);
  double w = double(logical.width) / PANGO_SCALE;
  double h = double(logical.height) / PANGO_SCALE;
  if ((style & kDtSingleLine) && width >= 0) {
    // A single line measured against a width: the box is one line high and no wider.
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
    PangoRectangle line;
    pango_layout_line_get_extents(first, nullptr, &line);
    // Line breaks in the text still make several lines, so the height is held to that of the
    // first.
    h = std::min(h, double(line.height) / PANGO_SCALE);
    w = std::min(w, double(width));
  }
  g_object_unref(layout);
  // Adding 1 before the cut leaves room for a partly covered pixel: widths 50.0 and 50.5 both give
  // 51.
  return {0, 0, static_cast<int>(w + 1.0), static_cast<int>(h + 1.0)};
}

}  // namespace ui
