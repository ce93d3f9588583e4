#pragma once

// The event vocabulary of the UI framework: the event types, the record every handler receives,
// handler lists and the small enums of a control's look and placement.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "ui/render/render_types.h"
#include "ui/render/state_images.h"

namespace ui {

class Control;

enum class EventType : int {
  InternalDoubleClick = 0,
  InternalMenu = 1,
  InternalSetFocus = 2,
  InternalKillFocus = 3,
  None = 4,
  All = 6,
  KeyDown = 8,
  KeyUp = 9,
  Char = 10,
  SysKey = 11,
  MouseMove = 14,
  MouseEnter = 15,
  MouseLeave = 16,
  MouseHover = 17,
  ButtonDown = 18,
  ButtonUp = 19,
  RButtonDown = 20,
  RButtonUp = 21,
  DoubleClick = 22,
  Menu = 23,
  ScrollWheel = 24,
  TouchDown = 27,
  TouchMove = 28,
  TouchUp = 29,
  PointerDown = 32,
  PointerMove = 33,
  PointerUp = 34,
  SetFocus = 36,
  KillFocus = 37,
  WindowSize = 38,
  WindowClose = 39,
  SetCursor = 40,
  Click = 41,
  Select = 42,
  Unselect = 43,
  TextChange = 44,
  Return = 45,
  Tab = 46,
  LinkClick = 47,
  ImeStartComposition = 48,
  ImeEndComposition = 49,
  ScrollChange = 50,
  ValueChange = 51,
  PosChanged = 52,
};

// The internal events (0-3) never run handler lists.
inline bool IsInternalEvent(EventType type) {
  return static_cast<int>(type) >= 0 && static_cast<int>(type) <= 3;
}
// The mouse events, MouseMove (14) to ScrollWheel (24).
inline bool IsMouseEvent(EventType type) {
  return static_cast<unsigned>(static_cast<int>(type) - 14) <= 10u;
}

struct EventArgs {
  EventType type = EventType::None;
  Control* sender = nullptr;    // where the event was raised; unchanged while it bubbles
  std::uint32_t timestamp = 0;  // monotonic milliseconds
  UiPoint mousePoint;           // window client coordinates
  char16_t keyChar = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  float pressure = 0.0f;
};

// False stops the handlers after it (and the default handling).
using EventHandler = std::function<bool(EventArgs*)>;
using EventHandlerList = std::vector<EventHandler>;
using EventHandlerMap = std::map<EventType, EventHandlerList>;

enum class CursorType : int { Arrow = 0, Hand = 1, IBeam = 2 };
enum class HAlign : int { Left = 0, Center = 1, Right = 2 };
enum class VAlign : int { Top = 0, Center = 1, Bottom = 2 };

// Monotonic milliseconds, the timestamp of events.
std::uint32_t EventTickCount();

}  // namespace ui
