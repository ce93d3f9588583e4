/*
 * Widens text by rewriting it: break offsets are worked out from the layout's text, a spacer with
 * no ink is spliced in at each, and text and attributes are set back on the layout. The spacers
 * become part of that text, so a byte index taken from the layout afterwards counts three more
 * bytes for each gap before it.
 */
#include "ui/render/text_spacing.h"

#include <fribidi.h>
#include <pango/pangocairo.h>

namespace ui {

namespace {

// U+2060 WORD JOINER: ignored by the bidi algorithm, so a spacer never reorders digits or
// splits a right-to-left run.
constexpr char kSpacer[] = "\xE2\x81\xA0";
// Leaves out the terminating NUL; the append and the attribute range below must cover the same
// bytes.
constexpr int kSpacerBytes = 3;

bool JoinsForward(FriBidiJoiningType t) {
  return t == FRIBIDI_JOINING_TYPE_D || t == FRIBIDI_JOINING_TYPE_L || t == FRIBIDI_JOINING_TYPE_C;
}
bool JoinsBackward(FriBidiJoiningType t) {
  return t == FRIBIDI_JOINING_TYPE_D || t == FRIBIDI_JOINING_TYPE_R || t == FRIBIDI_JOINING_TYPE_C;
}

}  // namespace

std::vector<int> SpacingBreaks(const std::string& text) {
  std::vector<int> breaks;
  const int chars = static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  if (chars < 2) return breaks;
  // Pango wants one entry per character and one for the position after the last.
  std::vector<PangoLogAttr> attrs(chars + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(),
                      attrs.data(), chars + 1);
  const char* p = text.data();
  gunichar previous = 0;
  FriBidiJoiningType last_joining = FRIBIDI_JOINING_TYPE_U;  // last non-transparent character
  for (int i = 0; i < chars; ++i, p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    FriBidiJoiningType type = fribidi_get_joining_type(c);
    // "abc" gives 1 and 2, while two joining Arabic letters give nothing between them.
    if (i > 0 && attrs[i].is_cursor_position && previous != '\n' && previous != '\r' && c != '\n' &&
        c != '\r' && !(JoinsForward(last_joining) && JoinsBackward(type))) {
      breaks.push_back(static_cast<int>(p - text.data()));
    }
    // A transparent mark leaves the letter before it in charge, so that letter can still join the
    // one after the mark.
    if (type != FRIBIDI_JOINING_TYPE_T) last_joining = type;
    previous = c;
  }
  return breaks;
}

void ApplyCharSpacing(PangoLayout* layout, int spacing) {
  if (!layout || spacing <= 0) return;
  const std::string text = pango_layout_get_text(layout);
  const std::vector<int> breaks = SpacingBreaks(text);
  if (breaks.empty()) return;
  std::string spaced;
  spaced.reserve(text.size() + breaks.size() * kSpacerBytes);
  PangoAttrList* old = pango_layout_get_attributes(layout);
  PangoAttrList* attrs = old ? pango_attr_list_copy(old) : pango_attr_list_new();
  PangoRectangle ink{0, 0, 0, 0};
  PangoRectangle logical{0, 0, spacing * PANGO_SCALE, 0};
  size_t from = 0;
  for (int at : breaks) {
    spaced.append(text, from, at - from);
    PangoAttribute* shape = pango_attr_shape_new(&ink, &logical);
    // Offsets count in the spaced text, before this spacer is added: for "abc" the spacers start
    // at 1 and 5.
    shape->start_index = static_cast<guint>(spaced.size());
    shape->end_index = shape->start_index + kSpacerBytes;
    // The list takes ownership of the shape, so it is not freed here.
    pango_attr_list_insert(attrs, shape);
    spaced.append(kSpacer, kSpacerBytes);
    from = at;
  }
  spaced.append(text, from, std::string::npos);
  pango_layout_set_text(layout, spaced.data(), static_cast<int>(spaced.size()));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace ui
