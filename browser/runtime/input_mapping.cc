#include "browser/runtime/input_mapping.h"

#include <map>

#include "browser/runtime/cef_string.h"

namespace cef_runtime {

int ModifiersFromFlags(uint32_t flags) {
  int m = 0;
  if (flags & EVENTFLAG_ALT_DOWN) m |= 1;
  if (flags & EVENTFLAG_CONTROL_DOWN) m |= 2;
  if (flags & EVENTFLAG_COMMAND_DOWN) m |= 4;
  if (flags & EVENTFLAG_SHIFT_DOWN) m |= 8;
  return m;
}

int ButtonsFromFlags(uint32_t flags) {
  int b = 0;
  if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON) b |= 1;
  if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON) b |= 2;
  if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) b |= 4;
  return b;
}

const char* ButtonName(cef_mouse_button_type_t type) {
  switch (type) {
    case MBT_LEFT:
      return "left";
    case MBT_MIDDLE:
      return "middle";
    case MBT_RIGHT:
      return "right";
  }
  return "none";
}

DomKey DomKeyFromVirtualKey(int vk, uint32_t flags, char16_t character) {
  static const std::map<int, DomKey> kNamed = {
      {0x08, {"Backspace", "Backspace"}},
      {0x09, {"Tab", "Tab"}},
      {0x0D, {"Enter", "Enter"}},
      {0x10, {"Shift", "ShiftLeft", 1}},
      {0x11, {"Control", "ControlLeft", 1}},
      {0x12, {"Alt", "AltLeft", 1}},
      {0x13, {"Pause", "Pause"}},
      {0x14, {"CapsLock", "CapsLock"}},
      {0x1B, {"Escape", "Escape"}},
      {0x20, {" ", "Space"}},
      {0x21, {"PageUp", "PageUp"}},
      {0x22, {"PageDown", "PageDown"}},
      {0x23, {"End", "End"}},
      {0x24, {"Home", "Home"}},
      {0x25, {"ArrowLeft", "ArrowLeft"}},
      {0x26, {"ArrowUp", "ArrowUp"}},
      {0x27, {"ArrowRight", "ArrowRight"}},
      {0x28, {"ArrowDown", "ArrowDown"}},
      {0x2D, {"Insert", "Insert"}},
      {0x2E, {"Delete", "Delete"}},
      {0x5B, {"Meta", "MetaLeft", 1}},
      {0x5C, {"Meta", "MetaRight", 2}},
      {0x5D, {"ContextMenu", "ContextMenu"}},
      {0x6A, {"*", "NumpadMultiply", 3}},
      {0x6B, {"+", "NumpadAdd", 3}},
      {0x6D, {"-", "NumpadSubtract", 3}},
      {0x6E, {".", "NumpadDecimal", 3}},
      {0x6F, {"/", "NumpadDivide", 3}},
      {0x90, {"NumLock", "NumLock"}},
      {0x91, {"ScrollLock", "ScrollLock"}},
      {0xBA, {";", "Semicolon"}},
      {0xBB, {"=", "Equal"}},
      {0xBC, {",", "Comma"}},
      {0xBD, {"-", "Minus"}},
      {0xBE, {".", "Period"}},
      {0xBF, {"/", "Slash"}},
      {0xC0, {"`", "Backquote"}},
      {0xDB, {"[", "BracketLeft"}},
      {0xDC, {"\\", "Backslash"}},
      {0xDD, {"]", "BracketRight"}},
      {0xDE, {"'", "Quote"}},
  };
  DomKey out;
  bool shift = flags & EVENTFLAG_SHIFT_DOWN;
  if (vk >= 'A' && vk <= 'Z') {
    out.code = "Key";
    out.code.push_back(static_cast<char>(vk));
    out.key = std::string(1, static_cast<char>(shift ? vk : vk - 'A' + 'a'));
  } else if (vk >= '0' && vk <= '9') {
    out.code = "Digit";
    out.code.push_back(static_cast<char>(vk));
    out.key = std::string(1, static_cast<char>(vk));
  } else if (vk >= 0x60 && vk <= 0x69) {
    out.code = "Numpad";
    out.code.push_back(static_cast<char>('0' + vk - 0x60));
    out.key = std::string(1, static_cast<char>('0' + vk - 0x60));
    out.location = 3;
  } else if (vk >= 0x70 && vk <= 0x87) {
    out.code = "F";
    out.code.append(std::to_string(vk - 0x70 + 1));
    out.key = out.code;
  } else if (auto it = kNamed.find(vk); it != kNamed.end()) {
    out = it->second;
  }
  if (flags & EVENTFLAG_IS_RIGHT && out.location == 1) {
    out.location = 2;
    if (out.code.size() > 4) out.code.replace(out.code.size() - 4, 4, "Right");
  }
  // A printable character the caller knows is better than our guess (layouts differ).
  if (character >= 0x20 && character != 0x7F) {
    out.key = CefString(std::u16string(1, character)).ToString();
  }
  return out;
}

Json::Value KeyEventParams(const CefKeyEvent& event) {
  Json::Value p(Json::objectValue);
  p["modifiers"] = ModifiersFromFlags(event.modifiers);
  if (event.type == KEYEVENT_CHAR) {
    std::string text = CefString(std::u16string(1, event.character)).ToString();
    p["type"] = "char";
    p["text"] = text;
    p["unmodifiedText"] =
        CefString(std::u16string(
                      1, event.unmodified_character ? event.unmodified_character : event.character))
            .ToString();
    p["key"] = text;
    p["windowsVirtualKeyCode"] = event.windows_key_code;
    return p;
  }
  DomKey dom = DomKeyFromVirtualKey(event.windows_key_code, event.modifiers, event.character);
  p["type"] = event.type == KEYEVENT_KEYUP ? "keyUp" : "rawKeyDown";
  p["windowsVirtualKeyCode"] = event.windows_key_code;
  p["nativeVirtualKeyCode"] =
      event.native_key_code ? event.native_key_code : event.windows_key_code;
  p["key"] = dom.key;
  p["code"] = dom.code;
  p["location"] = dom.location;
  p["isKeypad"] = dom.location == 3 || (event.modifiers & EVENTFLAG_IS_KEY_PAD) != 0;
  p["isSystemKey"] = event.is_system_key != 0;
  return p;
}

cef_cursor_type_t CursorFromCss(const std::string& css) {
  static const std::map<std::string, cef_cursor_type_t> kCursors = {
      {"default", CT_POINTER},
      {"auto", CT_POINTER},
      {"pointer", CT_HAND},
      {"text", CT_IBEAM},
      {"vertical-text", CT_IBEAM},
      {"crosshair", CT_CROSS},
      {"wait", CT_WAIT},
      {"progress", CT_PROGRESS},
      {"help", CT_HELP},
      {"move", CT_MOVE},
      {"all-scroll", CT_MOVE},
      {"not-allowed", CT_NOTALLOWED},
      {"no-drop", CT_NOTALLOWED},
      {"grab", CT_GRAB},
      {"grabbing", CT_GRABBING},
      {"none", CT_NONE},
      {"ew-resize", CT_EASTWESTRESIZE},
      {"col-resize", CT_EASTWESTRESIZE},
      {"e-resize", CT_EASTWESTRESIZE},
      {"w-resize", CT_EASTWESTRESIZE},
      {"ns-resize", CT_NORTHSOUTHRESIZE},
      {"row-resize", CT_NORTHSOUTHRESIZE},
      {"n-resize", CT_NORTHSOUTHRESIZE},
      {"s-resize", CT_NORTHSOUTHRESIZE},
  };
  auto it = kCursors.find(css);
  return it == kCursors.end() ? CT_POINTER : it->second;
}

}  // namespace cef_runtime
