// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include "platform/tests/window_test_fixture.h"

#include <X11/keysym.h>

#include "platform/popup_grab.h"
#include "platform/testing/x_test_input.h"
#include "platform/window_input_extras.h"

namespace platform {
namespace {

using platform_testing::XTestInput;

class WindowInputExtrasTest : public WindowSystemTest {
 protected:
  void SetUp() override {
    WindowSystemTest::SetUp();
    ASSERT_TRUE(XTestInput::Available());
  }
};

// The extended bit tells a dedicated key from its twin on the numeric pad, and the key state
// tells the left modifier from the right one while its message is handled.
TEST_F(WindowInputExtrasTest, KeyMessagesCarryTheExtendedBitAndTheSideOfModifiers) {
  Recorder recorder;
  struct Seen {
    WParam vk;
    bool extended;
    bool left_down;
    bool right_down;
  };
  std::vector<Seen> seen;
  recorder.observe = [&](WindowHandle, MessageId message, WParam wparam, LParam lparam) {
    if (message != WM_KEYDOWN) return;
    seen.push_back({wparam, (lparam & kKeyExtendedBit) != 0, GetKeyState(VK_LCONTROL) < 0,
                    GetKeyState(VK_RCONTROL) < 0});
  };
  WindowHandle window = 0;
  ASSERT_TRUE(MakeShown(&recorder, 100, 100, 300, 200, &window));
  ASSERT_TRUE(RunUntil([&] { return XFocus() == window && GetFocus() == window; }));
  const struct {
    KeySym key;
    WParam vk;
    bool extended;
  } kCases[] = {
      {XK_Home, VK_HOME, true},           {XK_KP_Home, VK_HOME, false},
      {XK_Return, VK_RETURN, false},      {XK_KP_Enter, VK_RETURN, true},
      {XK_Delete, VK_DELETE, true},       {XK_KP_Delete, VK_DELETE, false},
      {XK_Control_L, VK_LCONTROL, false}, {XK_Control_R, VK_RCONTROL, true},
  };
  for (const auto& c : kCases) XTestInput::Key(c.key);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_KEYUP) == std::size(kCases); }));
  ASSERT_EQ(seen.size(), std::size(kCases));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(XKeysymToString(kCases[i].key));
    EXPECT_EQ(seen[i].vk, kCases[i].vk);
    EXPECT_EQ(seen[i].extended, kCases[i].extended);
  }
  // Left Control, then right Control: each side is down only for its own key.
  EXPECT_TRUE(seen[6].left_down && !seen[6].right_down);
  EXPECT_TRUE(!seen[7].left_down && seen[7].right_down);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(WindowInputExtrasTest, WindowFromPointFindsOurWindowsAndNothingOverTheRoot) {
  Recorder first;
  Recorder second;
  WindowHandle a = 0;
  WindowHandle b = 0;
  ASSERT_TRUE(MakeShown(&first, 100, 100, 200, 150, &a));
  ASSERT_TRUE(MakeShown(&second, 250, 150, 200, 150, &b));
  EXPECT_EQ(WindowFromPoint({120, 120}), a);
  // Where they overlap the later (raised) one is on top.
  EXPECT_EQ(WindowFromPoint({260, 200}), b);
  EXPECT_EQ(WindowFromPoint({440, 290}), b);
  EXPECT_EQ(WindowFromPoint({1500, 900}), 0u);
}

// A menu that holds the keyboard (opened from a tray while its owner is shown and focused) hears
// its keys itself: Escape reaches the menu, never the focused owner.
TEST_F(WindowInputExtrasTest, APopUpHoldingTheKeyboardGetsItsKeysWhileItsOwnerHasTheFocus) {
  for (const bool owner_shown : {true, false}) {
    SCOPED_TRACE(owner_shown ? "owner shown and focused" : "owner hidden");
    Recorder owner_log;
    Recorder menu_log;
    WindowHandle owner = 0;
    ASSERT_TRUE(MakeShown(&owner_log, 100, 100, 400, 300, &owner));
    if (owner_shown) {
      ASSERT_TRUE(RunUntil([&] { return XFocus() == owner && GetFocus() == owner; }));
    } else {
      ShowWindow(owner, SW_HIDE);
    }
    WindowHandle menu = 0;
    ASSERT_TRUE(MakeShown(&menu_log, 600, 400, 160, 80, &menu, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                          kClass, owner));
    ASSERT_TRUE(SetPopupGrab(menu, owner, /*with_keyboard=*/true));
    owner_log.log.clear();
    XTestInput::Key(XK_Escape);
    EXPECT_TRUE(RunUntil([&] { return menu_log.Count(WM_KEYDOWN) == 1; }));
    bool escape = false;
    for (const LoggedMessage& m : menu_log.log) {
      escape = escape || (m.message == WM_KEYDOWN && m.wparam == VK_ESCAPE);
    }
    EXPECT_TRUE(escape);
    EXPECT_EQ(owner_log.Count(WM_KEYDOWN), 0u);
    ReleasePopupGrab(menu);
    DestroyWindow(menu);
    DestroyWindow(owner);
  }
}

TEST_F(WindowInputExtrasTest, DisablingAWindowCancelsItsModeFirst) {
  Recorder recorder;
  WindowHandle window = 0;
  ASSERT_TRUE(MakeShown(&recorder, 100, 100, 300, 200, &window));
  recorder.log.clear();
  EnableWindow(window, false);
  EXPECT_EQ(recorder.Sequence({WM_CANCELMODE, WM_ENABLE}),
            (std::vector<MessageId>{WM_CANCELMODE, WM_ENABLE}));
  recorder.log.clear();
  EnableWindow(window, true);
  EXPECT_EQ(recorder.Count(WM_CANCELMODE), 0u);
}

}  // namespace
}  // namespace platform
