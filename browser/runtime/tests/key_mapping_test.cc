#include "browser/runtime/input_mapping.h"

#include <gtest/gtest.h>

namespace {

using cef_runtime::KeyEventParams;

TEST(KeyMappingTest, VirtualKeysBecomeDomKeysAndCodes) {
  struct Case {
    int virtual_key;
    uint32_t flags;
    char16_t character;
    const char* key;
    const char* code;
    int location;
  } cases[] = {
      {'A', 0, 0, "a", "KeyA", 0},
      {'A', EVENTFLAG_SHIFT_DOWN, 0, "A", "KeyA", 0},
      {'7', 0, 0, "7", "Digit7", 0},
      {0x0D, 0, 0, "Enter", "Enter", 0},
      {0x25, 0, 0, "ArrowLeft", "ArrowLeft", 0},
      {0x70 + 11, 0, 0, "F12", "F12", 0},
      {0x63, 0, 0, "3", "Numpad3", 3},
      {0x10, EVENTFLAG_IS_RIGHT, 0, "Shift", "ShiftRight", 2},
      {0xBC, 0, u'<', "<", "Comma", 0},  // the layout's character wins over our guess
      {0x41, 0, u'\u00e4', "\xC3\xA4", "KeyA", 0},
  };
  for (const Case& c : cases) {
    cef_runtime::DomKey dom =
        cef_runtime::DomKeyFromVirtualKey(c.virtual_key, c.flags, c.character);
    EXPECT_EQ(dom.key, c.key) << c.virtual_key;
    EXPECT_EQ(dom.code, c.code) << c.virtual_key;
    EXPECT_EQ(dom.location, c.location) << c.virtual_key;
  }
}

TEST(KeyMappingTest, EventTypesAndModifiersFollowTheProtocol) {
  CefKeyEvent down;
  down.type = KEYEVENT_RAWKEYDOWN;
  down.windows_key_code = 'C';
  down.modifiers = EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN;
  Json::Value p = KeyEventParams(down);
  EXPECT_EQ(p["type"].asString(), "rawKeyDown");
  EXPECT_EQ(p["modifiers"].asInt(), 2 | 8);
  EXPECT_EQ(p["code"].asString(), "KeyC");
  CefKeyEvent up = down;
  up.type = KEYEVENT_KEYUP;
  EXPECT_EQ(KeyEventParams(up)["type"].asString(), "keyUp");
  CefKeyEvent chr;
  chr.type = KEYEVENT_CHAR;
  chr.character = u'x';
  chr.windows_key_code = 'x';
  p = KeyEventParams(chr);
  EXPECT_EQ(p["type"].asString(), "char");
  EXPECT_EQ(p["text"].asString(), "x");
}

}  // namespace
