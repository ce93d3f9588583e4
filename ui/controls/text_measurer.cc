/*
 * Measures label text with a replaceable function object, or with the window's render context when
 * none is set.
 */
#include "ui/controls/text_measurer.h"

#include "ui/core/window.h"

namespace ui {

namespace {

TextMeasurer& Replacement() {
  static TextMeasurer measurer;
  return measurer;
}

}  // namespace

void SetTextMeasurerForTesting(TextMeasurer measurer) { Replacement() = std::move(measurer); }

UiRect MeasureLabelText(Window* window, const std::wstring& text, const std::wstring& fontId,
                        int style, int width) {
  if (Replacement()) return Replacement()(text, fontId, style, width);
  IRenderContext* rc = window ? window->GetRenderContext() : nullptr;
  if (!rc) return {};
  // Zero and negative widths all become -1, the unlimited width; a replacement gets the width
  // unchanged.
  return rc->MeasureText(text, fontId, style, width <= 0 ? -1 : width);
}

}  // namespace ui
