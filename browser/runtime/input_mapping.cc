/*
 * Turns the runtime's mouse, wheel and key events into the values DevTools and the DOM use, and
 * CSS cursor names into runtime cursors. Key presses and releases go through KeyEventParams, which
 * takes their names from DomKeyFromVirtualKey; character events become text in CharParams.
 * CharKeyEvents splits a character above U+FFFF into two events, and KeyEventJoiner holds the
 * first half until the second arrives, so both must pass through the same joiner in order.
 */
#include "browser/runtime/input_mapping.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "browser/runtime/cef_string.h"
#include "browser/runtime/runtime_log.h"

namespace cef_runtime {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The string holds one wide element, so a character above U+FFFF needs the 32-bit wchar_t of Linux
// to survive the cast.
std::string Utf8Of(char32_t c) {
  return CefString(std::wstring(1, static_cast<wchar_t>(c))).ToString();
}

// The character a character event carries (see KeyEventParams); 0 when none.
char32_t CharacterOf(const CefKeyEvent& event) {
  if (event.character != 0) return event.character;
  if (event.windows_key_code <= 0 ||
      static_cast<char32_t>(event.windows_key_code) > kMaxCodePoint) {
    return 0;
  }
  return static_cast<char32_t>(event.windows_key_code);
}

// Callers pass a whole character, not a surrogate. An `unmodified` of 0 means none is known, and
// the typed text stands in for it.
Json::Value CharParams(const CefKeyEvent& event, char32_t character, char32_t unmodified) {
  Json::Value p(Json::objectValue);
  std::string text = Utf8Of(character);
  p["type"] = "char";
  p["modifiers"] = ModifiersFromFlags(event.modifiers);
  p["text"] = text;
  p["unmodifiedText"] = unmodified ? Utf8Of(unmodified) : text;
  p["key"] = text;
  p["windowsVirtualKeyCode"] = event.windows_key_code;
  return p;
}

// A key our table does not name still reaches the page by its code; the log says so once per code.
void LogUnknownKeyOnce(int virtual_key) {
  static std::mutex mutex;
  static std::set<int> logged;
  std::lock_guard<std::mutex> lock(mutex);
  // insert reports false for a code already in the set, so a repeating key cannot fill the log.
  if (!logged.insert(virtual_key).second) return;
  RuntimeLog("key code %d has no DOM name; sent by its code only", virtual_key);
}

}  // namespace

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

// A type outside the three gives 0, which changes nothing when or-ed into a flag mask.
uint32_t MouseButtonFlag(cef_mouse_button_type_t type) {
  switch (type) {
    case MBT_LEFT:
      return EVENTFLAG_LEFT_MOUSE_BUTTON;
    case MBT_MIDDLE:
      return EVENTFLAG_MIDDLE_MOUSE_BUTTON;
    case MBT_RIGHT:
      return EVENTFLAG_RIGHT_MOUSE_BUTTON;
  }
  return 0;
}

// The cast comes first so that part of a notch keeps its fraction: a delta of 30 gives 25 pixels,
// 1 gives about 0.83. The sign is kept.
double WheelPixels(int delta) {
  return static_cast<double>(delta) * kWheelPixelsPerNotch / kWheelDeltaPerNotch;
}

// Letters, digits, numpad digits and function keys are computed from their ranges, the rest looked
// up in the table; a code in neither leaves `code` empty. Two corrections follow: the right-hand
// variant of a modifier, then the caller's character in place of the computed key.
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
    // Shift alone decides the case here, Caps Lock does not: 0x41 gives "a", or "A" with Shift.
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
    // 0x70 gives F1 and 0x87, the end of the range, gives F24.
    out.code.append(std::to_string(vk - 0x70 + 1));
    out.key = out.code;
  } else if (auto it = kNamed.find(vk); it != kNamed.end()) {
    out = it->second;
  }
  // Left-hand modifiers have location 1 and codes ending in "Left", so ShiftLeft becomes
  // ShiftRight. ArrowLeft has location 0 and MetaRight already has 2, so neither is touched.
  if (flags & EVENTFLAG_IS_RIGHT && out.location == 1) {
    out.location = 2;
    if (out.code.size() > 4) out.code.replace(out.code.size() - 4, 4, "Right");
  }
  // A printable character the caller knows is better than our guess (layouts differ).
  if (character >= 0x20 && character != 0x7F && !IsSurrogate(character)) {
    // Control characters do not get here, so Enter arriving with 0x0D keeps its name. Only the key
    // changes; code and location still describe the physical key.
    out.key = CefString(std::u16string(1, character)).ToString();
  }
  return out;
}

Json::Value KeyEventParams(const CefKeyEvent& event) {
  if (event.type == KEYEVENT_CHAR) {
    char32_t character = CharacterOf(event);
    if (character == 0 || IsSurrogate(character)) return Json::Value();
    char32_t unmodified = event.unmodified_character;
    // Half a pair cannot be sent as unmodified text; passing 0 makes CharParams repeat the typed
    // text.
    return CharParams(event, character, IsSurrogate(unmodified) ? 0 : unmodified);
  }
  Json::Value p(Json::objectValue);
  p["modifiers"] = ModifiersFromFlags(event.modifiers);
  DomKey dom = DomKeyFromVirtualKey(event.windows_key_code, event.modifiers, event.character);
  if (dom.code.empty()) LogUnknownKeyOnce(event.windows_key_code);
  // A press carries no text of its own; text is sent by character events, so a key is not typed
  // twice.
  p["type"] = event.type == KEYEVENT_KEYUP ? "keyUp" : "rawKeyDown";
  p["windowsVirtualKeyCode"] = event.windows_key_code;
  p["nativeVirtualKeyCode"] =
      event.native_key_code ? event.native_key_code : event.windows_key_code;
  p["key"] = dom.key;
  p["code"] = dom.code;
  p["location"] = dom.location;
  // The numpad's Enter shares 0x0D with the main one and gets location 0 from the table, so for it
  // only the flag tells.
  p["isKeypad"] = dom.location == 3 || (event.modifiers & EVENTFLAG_IS_KEY_PAD) != 0;
  p["isSystemKey"] = event.is_system_key != 0;
  return p;
}

// U+1F600 gives 0xD83D, then 0xDE00. Such a pair has to be sent through a KeyEventJoiner, since
// KeyEventParams returns null for either half.
std::vector<CefKeyEvent> CharKeyEvents(char32_t character, uint32_t modifiers) {
  std::vector<CefKeyEvent> events;
  if (character == 0 || character > kMaxCodePoint || IsSurrogate(character)) return events;
  std::u16string units = CefString(std::wstring(1, static_cast<wchar_t>(character))).ToString16();
  for (char16_t unit : units) {
    CefKeyEvent event;
    event.type = KEYEVENT_CHAR;
    event.modifiers = modifiers;
    event.windows_key_code = unit;
    event.character = unit;
    event.unmodified_character = unit;
    events.push_back(event);
  }
  return events;
}

Json::Value KeyEventJoiner::Params(const CefKeyEvent& event) {
  // Other key events leave a stored half in place, so a key-up between two halves does not break
  // the pair.
  if (event.type != KEYEVENT_CHAR) return KeyEventParams(event);
  // Taken and cleared at once, so a half is joined to the very next character event or not at all.
  char16_t high = std::exchange(high_surrogate_, 0);
  char32_t character = CharacterOf(event);
  if (IsHighSurrogate(character)) {
    high_surrogate_ = static_cast<char16_t>(character);
    return Json::Value();
  }
  if (high != 0 && !IsLowSurrogate(character)) RuntimeLog("dropping half a character");
  if (!IsLowSurrogate(character)) return KeyEventParams(event);
  if (high == 0) {
    RuntimeLog("dropping half a character");
    return Json::Value();
  }
  // Each half carries ten bits: 0xD83D gives 0x3D << 10 = 0xF400, 0xDE00 gives 0x200, and with
  // 0x10000 added the result is 0x1F600.
  char32_t joined = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (character - 0xDC00);
  return CharParams(event, joined, joined);
}

// The whole string has to match; a value not listed, such as zoom-in, becomes CT_POINTER, the
// plain arrow, while the CSS value "pointer" is the hand.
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
