#pragma once

// Text layout on Pango shared by the render context and the text effect: a layout per drawing
// from a font record and the text style flags, and its placement inside a rectangle.

#include <string>

#include "ui/render/render_resources.h"
#include "ui/render/render_types.h"

typedef struct _PangoContext PangoContext;

namespace ui {

// A new Pango context as every text of the render layer is shaped: grey antialiasing, hinted
// metrics, 96 dpi (DPI scaling is in the font sizes). g_object_unref it.
PangoContext* CreateTextContext();

// The colour text is drawn in: never quite opaque, as layered windows have always shown it.
UiColor TextDrawColor(UiColor color);

// A new layout (g_object_unref it) holding `text` in `font`. With kDtSingleLine nothing wraps
// (line breaks in the text still break); otherwise lines wrap at `width` px. kDtEndEllipsis
// ellipsizes at `width` (and, for several lines, at `height`). width -1 = unlimited.
PangoLayout* CreateTextLayout(PangoContext* context, const RenderFont& font,
                              const std::wstring& text, int style, int width, int height);

// Forces the layout's font to bold (text effects always outline the bold face).
void MakeLayoutBold(PangoLayout* layout);

// Places the layout in `rect` by the style's alignment and either draws it with the current
// source of `cr` (as_path false) or appends its outline to the current path (as_path true).
// With `line_limit` only the lines that fit the rectangle whole are used. Clipping is the
// caller's business.
void PlaceLayout(cairo_t* cr, PangoLayout* layout, const UiRect& rect, int style, bool line_limit,
                 bool as_path);

}  // namespace ui
