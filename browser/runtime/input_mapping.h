#pragma once

#include <string>

#include <json/json.h>

#include "browser/runtime/cef_types.h"

namespace cef_runtime {

// DevTools modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8) from the runtime's event flags.
int ModifiersFromFlags(uint32_t flags);
// DevTools "buttons" bit mask (left 1, right 2, middle 4) from the held-button flags.
int ButtonsFromFlags(uint32_t flags);
const char* ButtonName(cef_mouse_button_type_t type);

// The DOM key and code of a Windows virtual-key code, as Chromium's key events carry them.
struct DomKey {
  std::string key;   // "Enter", "a", "ArrowLeft"; empty when unknown
  std::string code;  // "Enter", "KeyA", "ArrowLeft"; empty when unknown
  int location = 0;  // 0 standard, 1 left, 2 right, 3 numpad
};
DomKey DomKeyFromVirtualKey(int virtual_key, uint32_t flags, char16_t character);

// The Input.dispatchKeyEvent parameters for one key event.
Json::Value KeyEventParams(const CefKeyEvent& event);

// A CSS cursor value reported by the page script.
cef_cursor_type_t CursorFromCss(const std::string& css);

}  // namespace cef_runtime
