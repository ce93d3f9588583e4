/*
 * Builds Pango layouts from a font, a text and style flags, and draws them into a rectangle.
 * CreateTextContext supplies a context that CreateTextLayout can build on, and PlaceLayout
 * positions the finished layout line by line. The two share a convention: a layout left without a
 * width is aligned by PlaceLayout against the rectangle, while one with a width has already been
 * aligned by Pango.
 */
#include "ui/render/pango_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <vector>

#include "base/strings/string_util.h"

namespace ui {

// The caller owns the returned layout and releases it with g_object_unref.
PangoLayout* CreateTextLayout(PangoContext* context, const RenderFont& font,
                              const std::wstring& text, int style, int width, int height) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string(
      font.family.empty() ? kDefaultFontFamilies : font.family.c_str());
  // An absolute size is in device units, so the context's resolution does not scale it: 14 px
  // becomes 14 * 1024 Pango units. Sizes below 1 are raised to 1.
  pango_font_description_set_absolute_size(desc, std::max(font.size_px, 1) * double(PANGO_SCALE));
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  if (font.underline || font.strikeout) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.underline)
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so this one is given up.
    pango_attr_list_unref(attrs);
  }

  // The requested alignment holds whatever script the text starts with.
  pango_layout_set_auto_dir(layout, FALSE);
  if (style & kDtCenter)
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  else if (style & kDtRight)
    pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);

  bool single = style & kDtSingleLine;
  bool ellipsis = style & kDtEndEllipsis;
  // A single line without ellipsis keeps Pango's width of -1, so it neither wraps nor gets cut;
  // PlaceLayout recognises that width and does the alignment itself.
  if (width >= 0 && (!single || ellipsis)) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (ellipsis && width >= 0) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // Several lines: wrap, and ellipsize the last line that fits the height.
    if (!single && height > 0) pango_layout_set_height(layout, height * PANGO_SCALE);
  }

  std::string utf8 = WideToUtf8(text);
  // Pango copies the text, so the local string may go; the length is in bytes, not characters.
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

// The layout's description is read-only and belongs to it, hence the change on a copy; family,
// size and slant carry over. The layout must already have a description of its own, as those from
// CreateTextLayout do.
void MakeLayoutBold(PangoLayout* layout) {
  PangoFontDescription* desc =
      pango_font_description_copy(pango_layout_get_font_description(layout));
  pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
}

namespace {

struct LineSpot {
  // Borrowed from the layout, so it outlives the iterator but not a change to the layout.
  PangoLayoutLine* line;
  double x;         // left of the line's logical box, layout space (px)
  double baseline;  // layout space (px)
  double bottom;    // bottom of the line's logical box, layout space (px)
};

}  // namespace

// Lowers full opacity by one step, so 0xFF112233 becomes 0xFE112233; other alphas pass unchanged.
UiColor TextDrawColor(UiColor color) {
  return ColorAlpha(color) == 255 ? ((color & 0x00FFFFFFu) | 0xFE000000u) : color;
}

// The caller owns the context. The font options are copied into it, so they are destroyed here.
PangoContext* CreateTextContext() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 96);
  return context;
}

void PlaceLayout(cairo_t* cr, PangoLayout* layout, const UiRect& rect, int style, bool line_limit,
                 bool as_path) {
  std::vector<LineSpot> lines;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    double bottom = double(logical.y + logical.height) / PANGO_SCALE;
    // Stops at the first line that would cross the bottom: with 18 px lines in a 40 px rectangle
    // the bottoms are 18, 36 and 54, so two lines stay. When even the first is too tall, nothing
    // is drawn.
    if (line_limit && bottom > rect.Height()) break;
    lines.push_back({pango_layout_iter_get_line_readonly(iter), double(logical.x) / PANGO_SCALE,
                     double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE, bottom});
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  if (lines.empty()) return;

  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double dx = rect.left;
  if (pango_layout_get_width(layout) < 0) {
    // Unwrapped text: the alignment is applied here, against the rectangle.
    double text_width = double(logical.width) / PANGO_SCALE;
    // The text's logical box need not start at 0, so its offset is taken out before each line's x
    // is added again.
    double origin = double(logical.x) / PANGO_SCALE;
    if (style & kDtCenter)
      dx = rect.left + (rect.Width() - text_width) / 2.0 - origin;
    else if (style & kDtRight)
      dx = rect.right - text_width - origin;
    else
      dx = rect.left - origin;
  }
  // Counts just the lines kept above, so vertical alignment ignores those cut off: 36 px of text
  // centred in 40 starts 2 px down.
  double text_height = lines.back().bottom;
  double dy = rect.top;
  if (style & kDtVCenter)
    dy = rect.top + (rect.Height() - text_height) / 2.0;
  else if (style & kDtBottom)
    dy = rect.bottom - text_height;
  // Whole pixels keep glyph edges crisp.
  dx = static_cast<int>(dx >= 0 ? dx : dx - 0.999);
  // The cast drops the fraction toward zero, so negative values are lowered first to round down:
  // -2.5 becomes -3.499, then -3.
  dy = static_cast<int>(dy >= 0 ? dy : dy - 0.999);

  for (const LineSpot& spot : lines) {
    // Pango places a line with its left end and baseline at the current point. As a path, the
    // outlines are only added to the context, leaving the caller to fill or stroke them.
    cairo_move_to(cr, dx + spot.x, dy + spot.baseline);
    if (as_path)
      pango_cairo_layout_line_path(cr, spot.line);
    else
      pango_cairo_show_layout_line(cr, spot.line);
  }
}

}  // namespace ui
