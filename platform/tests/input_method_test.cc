// The input method on a private Xvfb with Xlib's own input method ("@im=none", C.UTF-8): a dead
// key the test maps composes with the next key into one character and neither key goes down as
// a key; plain keys still type; the pre-edit spot is kept for the window.

// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include "platform/tests/window_test_fixture.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

#include "platform/input_method.h"
#include "platform/testing/x_test_input.h"

namespace platform {
namespace {

using platform_testing::XTestInput;

class InputMethodTest : public WindowSystemTest {
 protected:
  static void SetUpTestSuite() {
    // Before the first lookup: the locale is chosen once per process.
    setenv("XMODIFIERS", "@im=none", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
  }

  // Puts dead_acute on a key nothing uses and returns that key.
  KeyCode MapDeadAcute() {
    Display* display = Display_();
    int min = 0;
    int max = 0;
    XDisplayKeycodes(display, &min, &max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    KeyCode spare = 0;
    for (int code = max; code >= min && !spare; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(code - min) * per + i] == NoSymbol;
      if (empty) spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    KeySym dead = XK_dead_acute;
    XChangeKeyboardMapping(display, spare, 1, &dead, 1);
    XSync(display, False);
    // Our own connection reads the new mapping as any client would.
    XEvent event;
    while (XCheckTypedEvent(display, MappingNotify, &event))
      XRefreshKeyboardMapping(&event.xmapping);
    return spare;
  }

  static std::vector<WParam> Chars(const Recorder& recorder) {
    std::vector<WParam> chars;
    for (const LoggedMessage& m : recorder.log) {
      if (m.message == WM_CHAR) chars.push_back(m.wparam);
    }
    return chars;
  }

  // The dead acute, then e; true once a character has come of them.
  bool TypeAcuteE(const Recorder& recorder, KeyCode dead) {
    XTestFakeKeyEvent(Display_(), dead, True, CurrentTime);
    XTestFakeKeyEvent(Display_(), dead, False, CurrentTime);
    XTestInput::Key(XK_e);
    if (!RunUntil([&] { return !Chars(recorder).empty(); })) return false;
    Settle();
    return true;
  }
};

TEST_F(InputMethodTest, DeadKeyComposesOneCharacterAndPlainKeysStillType) {
  const KeyCode dead = MapDeadAcute();
  ASSERT_NE(dead, 0);
  Recorder recorder;
  WindowHandle window = 0;
  ASSERT_TRUE(MakeShown(&recorder, 100, 100, 300, 200, &window));
  ASSERT_TRUE(RunUntil([&] { return GetFocus() == window; }));
  // Nothing typed yet and no text field: the input method (its compose table) is not loaded.
  EXPECT_FALSE(HasInputContext(window));
  recorder.log.clear();

  ASSERT_TRUE(TypeAcuteE(recorder, dead));
  // The dead key was the first key: the input method opened in time to take it.
  EXPECT_TRUE(HasInputContext(window));
  EXPECT_EQ(Chars(recorder), std::vector<WParam>{0xE9}) << "one e-acute, no bare e";
  EXPECT_EQ(recorder.Count(WM_KEYDOWN), 0u) << "keys the input method took never went down";

  recorder.log.clear();
  XTestInput::Key(XK_a);
  ASSERT_TRUE(RunUntil([&] { return !Chars(recorder).empty(); }));
  EXPECT_EQ(Chars(recorder), std::vector<WParam>{'a'});
  EXPECT_EQ(recorder.Count(WM_KEYDOWN), 1u);

  SetImeSpot(window, {30, 40});
  EXPECT_EQ(GetImeSpot(window).x, 30);
  EXPECT_EQ(GetImeSpot(window).y, 40);
}

TEST_F(InputMethodTest, ATextFieldTakingTheFocusOpensItBeforeAnyKey) {
  const KeyCode dead = MapDeadAcute();
  ASSERT_NE(dead, 0);
  Recorder recorder;
  WindowHandle window = 0;
  ASSERT_TRUE(MakeShown(&recorder, 100, 100, 300, 200, &window));
  ASSERT_TRUE(RunUntil([&] { return GetFocus() == window; }));
  EXPECT_FALSE(HasInputContext(window));
  SetImeSpot(window, {30, 40});
  EXPECT_TRUE(HasInputContext(window));
  recorder.log.clear();
  ASSERT_TRUE(TypeAcuteE(recorder, dead));
  EXPECT_EQ(Chars(recorder), std::vector<WParam>{0xE9});
}

TEST_F(InputMethodTest, WithoutAnInputMethodTypingStillWorks) {
  setenv("XMODIFIERS", "@im=nosuch", 1);  // names a server that is not there
  Recorder recorder;
  WindowHandle window = 0;
  ASSERT_TRUE(MakeShown(&recorder, 100, 100, 300, 200, &window));
  ASSERT_TRUE(RunUntil([&] { return GetFocus() == window; }));
  EXPECT_FALSE(HasInputContext(window));
  recorder.log.clear();
  XTestInput::Key(XK_a);
  XTestInput::Chord({XK_Shift_L, XK_b});
  ASSERT_TRUE(RunUntil([&] { return Chars(recorder).size() == 2; }));
  EXPECT_EQ(Chars(recorder), (std::vector<WParam>{'a', 'B'}));
  EXPECT_FALSE(HasInputContext(window));
  setenv("XMODIFIERS", "@im=none", 1);
}

}  // namespace
}  // namespace platform
