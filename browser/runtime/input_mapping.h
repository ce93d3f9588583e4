#pragma once

#include <string>
#include <vector>

#include <json/json.h>

#include "browser/runtime/cef_types.h"

namespace cef_runtime {

// DevTools modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8) from the runtime's event flags.
int ModifiersFromFlags(uint32_t flags);
// DevTools "buttons" bit mask (left 1, right 2, middle 4) from the held-button flags.
int ButtonsFromFlags(uint32_t flags);
const char* ButtonName(cef_mouse_button_type_t type);
// The held-button event flag of a button.
uint32_t MouseButtonFlag(cef_mouse_button_type_t type);

// One notch of a mouse wheel, as the runtime's callers count it (Windows' wheel delta).
constexpr int kWheelDeltaPerNotch = 120;
// How far one notch scrolls a page in a desktop browser, in CSS pixels.
constexpr int kWheelPixelsPerNotch = 100;
// The page's scroll distance in CSS pixels for a wheel delta.
double WheelPixels(int delta);

// The DOM key and code of a Windows virtual-key code, as Chromium's key events carry them.
struct DomKey {
  std::string key;   // "Enter", "a", "ArrowLeft"; empty when unknown
  std::string code;  // "Enter", "KeyA", "ArrowLeft"; empty when unknown
  int location = 0;  // 0 standard, 1 left, 2 right, 3 numpad
};
DomKey DomKeyFromVirtualKey(int virtual_key, uint32_t flags, char16_t character);

// The Input.dispatchKeyEvent parameters for one key event, or null when there is nothing to send:
// a character event without a character (typing it would put "\0" into the page) or half of a
// surrogate pair (see KeyEventJoiner). A character event's character is `character`, or the
// Windows key code when `character` is 0 (a WM_CHAR carries its character only there); a key
// code above U+FFFF is taken as the whole character.
Json::Value KeyEventParams(const CefKeyEvent& event);

// The character events for one Unicode character: one event, or two (high then low surrogate)
// above U+FFFF, since `CefKeyEvent::character` holds one UTF-16 unit. Empty for a value that is
// no character (a surrogate or above U+10FFFF).
std::vector<CefKeyEvent> CharKeyEvents(char32_t character, uint32_t modifiers);

// Joins the two character events of a character above U+FFFF back into one text. One per
// browser; runtime thread only. A lone half (a high one not followed by a low one, or a low one
// alone) is dropped, so no broken text reaches the page.
class KeyEventJoiner {
 public:
  // As KeyEventParams, with pairs joined: null for the first half, the whole character with the
  // second.
  Json::Value Params(const CefKeyEvent& event);

 private:
  char16_t high_surrogate_ = 0;
};

// A CSS cursor value reported by the page script.
cef_cursor_type_t CursorFromCss(const std::string& css);

}  // namespace cef_runtime
