#pragma once

// How labels measure their text: through the window's render context (fonts and all), or, in
// tests, through a replacement that keeps layout arithmetic free of fonts.

#include <functional>
#include <string>

#include "ui/render/render_types.h"

namespace ui {

class Window;

// The text's box as IRenderContext::MeasureText gives it (one pixel beyond the text on the right
// and bottom); width -1 is unlimited.
using TextMeasurer = std::function<UiRect(const std::wstring& text, const std::wstring& fontId,
                                          int style, int width)>;

// A null measurer restores the render context's.
void SetTextMeasurerForTesting(TextMeasurer measurer);
// (0, 0, 0, 0) when there is neither a replacement nor a render context.
UiRect MeasureLabelText(Window* window, const std::wstring& text, const std::wstring& fontId,
                        int style, int width);

}  // namespace ui
