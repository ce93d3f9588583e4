/*
 * Checks how CEF key events become DevTools key parameters, using tables of inputs and expected
 * values. Virtual keys map to a DOM key, code and location, and whole events map to a type,
 * modifiers and text. Character events pass through a joiner that remembers half a surrogate pair
 * between calls, and CharKeyEvents does the reverse split.
 */
#include "browser/runtime/input_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using cef_runtime::KeyEventParams;

TEST(KeyMappingTest, VirtualKeysBecomeDomKeysAndCodes) {
  // A character of 0 means none was given, so the key is worked out from the virtual key and
  // Shift. The code names the physical key and ignores the character. Location 2 is the right-hand
  // key and 3 the numeric pad.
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
  // The protocol's bits differ from CEF's flags: Control is 2 and Shift is 8.
  EXPECT_EQ(p["modifiers"].asInt(), 2 | 8);
  EXPECT_EQ(p["code"].asString(), "KeyC");
  CefKeyEvent up = down;
  up.type = KEYEVENT_KEYUP;
  EXPECT_EQ(KeyEventParams(up)["type"].asString(), "keyUp");
  CefKeyEvent chr;
  chr.type = KEYEVENT_CHAR;
  chr.character = u'x';
  // In a character event this field holds a character, not a virtual key; 0x78 would otherwise
  // mean F9.
  chr.windows_key_code = 'x';
  p = KeyEventParams(chr);
  EXPECT_EQ(p["type"].asString(), "char");
  EXPECT_EQ(p["text"].asString(), "x");
}

}  // namespace

namespace {

// Character events in, the texts sent to the page out ("-" where nothing is sent).
TEST(KeyMappingTest, CharacterEventsCarryTheirCharacterAndJoinSurrogatePairs) {
  struct Case {
    const char* what;
    std::vector<std::pair<char16_t, int>> events;  // character field, key code
    std::vector<std::string> texts;
  } cases[] = {
      {"character field", {{u'a', 0}}, {"a"}},
      {"key code only, as a window's character message", {{0, 'b'}}, {"b"}},
      {"nothing at all", {{0, 0}}, {"-"}},
      {"key code above U+FFFF", {{0, 0x1F600}}, {"\xF0\x9F\x98\x80"}},
      {"a pair", {{0xD83D, 0}, {0xDE00, 0}}, {"-", "\xF0\x9F\x98\x80"}},
      {"a pair in key codes", {{0, 0xD83D}, {0, 0xDE00}}, {"-", "\xF0\x9F\x98\x80"}},
      {"a high half then a plain character", {{0xD83D, 0}, {u'c', 0}}, {"-", "c"}},
      {"a low half alone", {{0xDE00, 0}, {u'd', 0}}, {"-", "d"}},
  };
  for (const Case& c : cases) {
    // A fresh joiner for each case, so a half left pending cannot leak into the next one.
    cef_runtime::KeyEventJoiner joiner;
    std::vector<std::string> texts;
    for (auto [character, key_code] : c.events) {
      CefKeyEvent event;
      event.type = KEYEVENT_CHAR;
      event.character = character;
      event.windows_key_code = key_code;
      Json::Value p = joiner.Params(event);
      // Null parameters mean there is nothing to send yet, as after a high half. 0xD83D then
      // 0xDE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, sent with the second event.
      texts.push_back(p.isNull() ? "-" : p["text"].asString());
    }
    EXPECT_EQ(texts, c.texts) << c.what;
  }
  std::string split;
  // The way back: one code point above U+FFFF becomes two character events, high half first, both
  // with the same modifiers.
  for (const CefKeyEvent& e : cef_runtime::CharKeyEvents(U'\U0001F600', EVENTFLAG_SHIFT_DOWN)) {
    EXPECT_EQ(e.type, KEYEVENT_CHAR);
    EXPECT_EQ(e.modifiers, uint32_t{EVENTFLAG_SHIFT_DOWN});
    split += std::to_string(e.character) + " ";
  }
  EXPECT_EQ(split, std::to_string(0xD83D) + " " + std::to_string(0xDE00) + " ");
  EXPECT_EQ(cef_runtime::CharKeyEvents(U'x', 0).size(), 1u);
  // Half a pair by itself and a value just past the last code point, U+10FFFF, are not characters,
  // so they yield no events.
  EXPECT_TRUE(cef_runtime::CharKeyEvents(0xD800, 0).empty());
  EXPECT_TRUE(cef_runtime::CharKeyEvents(0x110000, 0).empty());
}

}  // namespace
