// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include "platform/tests/window_test_fixture.h"

#include <X11/keysym.h>

#include "platform/testing/x_test_input.h"
#include "platform/window_messages.h"
#include "platform/x11/event_dispatch.h"

namespace platform {
namespace {

using platform_testing::XTestInput;

// The button and key messages of a log, without the moves and hit tests around them.
const std::vector<MessageId> kButtons = {
    WM_LBUTTONDOWN, WM_LBUTTONUP,  WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
    WM_CONTEXTMENU, WM_MOUSEWHEEL, WM_MOUSELEAVE,    WM_MOUSEHOVER,  WM_CAPTURECHANGED};
const std::vector<MessageId> kKeys = {WM_KEYDOWN,  WM_KEYUP,   WM_CHAR,       WM_SYSKEYDOWN,
                                      WM_SYSKEYUP, WM_SYSCHAR, WM_SYSCOMMAND, WM_CLOSE};

// Tests here follow one pattern: send input, pump the loop with RunUntil until an expected message
// is in the Recorder's log, then compare the log. The input has to pass through the X server
// first, so reading the log straight after sending it would be too early.
class WindowInputTest : public WindowSystemTest {
 protected:
  void SetUp() override {
    WindowSystemTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test waits for input that
    // could never be sent.
    ASSERT_TRUE(XTestInput::Available());
  }
  // A shown, focused window at (100, 100), 300 x 200.
  WindowHandle MakeTarget(Recorder* recorder, const char* window_class = kClass) {
    WindowHandle window = 0;
    // EXPECT, not ASSERT: gtest's fatal assertions need a function returning void, and this one
    // returns the handle.
    EXPECT_TRUE(MakeShown(recorder, 100, 100, 300, 200, &window, 0, window_class));
    // Both the X server's focus and the platform's own record must name the window before keys are
    // sent, or the first ones could go elsewhere.
    EXPECT_TRUE(RunUntil([&] { return XFocus() == window && GetFocus() == window; }));
    // Drops the messages of showing and focusing, so tests can count from zero. An observer set
    // before this call still sees them.
    recorder->log.clear();
    return window;
  }
};

TEST_F(WindowInputTest, ClicksCarryClientPointsAndButtonFlags) {
  Recorder recorder;
  WindowHandle window = MakeTarget(&recorder);
  XTestInput::ClickAt(150, 170);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_LBUTTONUP) == 1; }));
  // Lets stragglers arrive: the exact comparison below should also fail on a surplus message that
  // follows the button up.
  Settle();
  EXPECT_EQ(recorder.Sequence(kButtons), (std::vector<MessageId>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // The window starts at (100, 100), so screen point (150, 170) becomes client point (50, 70).
  EXPECT_EQ(recorder.Last(WM_LBUTTONDOWN)->lparam, MakePointParam(50, 70));
  // The flags give the buttons as they stand after the event: the press includes its own button,
  // the release no longer does.
  EXPECT_EQ(recorder.Last(WM_LBUTTONDOWN)->wparam, MK_LBUTTON);
  EXPECT_EQ(recorder.Last(WM_LBUTTONUP)->wparam, 0u);
  // Moves ask the hit test and the cursor first, then report the move.
  EXPECT_EQ(recorder.Sequence({WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}).front(), WM_NCHITTEST);
  (void)window;
}

TEST_F(WindowInputTest, RightClickEndsInAContextMenuRequest) {
  Recorder recorder;
  WindowHandle window = MakeTarget(&recorder);
  XTestInput::ClickAt(120, 130, 3);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_CONTEXTMENU) == 1; }));
  EXPECT_EQ(recorder.Sequence(kButtons),
            (std::vector<MessageId>{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}));
  // Unlike the button messages, the request names its window in wparam and keeps the screen point;
  // a client point would be (20, 30).
  EXPECT_EQ(recorder.Last(WM_CONTEXTMENU)->wparam, window);
  EXPECT_EQ(recorder.Last(WM_CONTEXTMENU)->lparam, MakePointParam(120, 130));  // screen point
}

TEST_F(WindowInputTest, WheelNotchesAreOneHundredTwenty) {
  Recorder recorder;
  MakeTarget(&recorder);
  XTestInput::MoveTo(200, 200);
  // X has no wheel event of its own: a notch up is a click of button 4, a notch down a click of
  // button 5.
  XTestInput::Click(4);
  XTestInput::Click(5);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_MOUSEWHEEL) == 2; }));
  std::vector<int> deltas;
  for (const LoggedMessage& m : recorder.log) {
    if (m.message != WM_MOUSEWHEEL) continue;
    // The distance is a signed number in the upper 16 bits. A notch down of -120 is stored as
    // 0xFF88, which would read as 65416 without the cast.
    deltas.push_back(static_cast<std::int16_t>((m.wparam >> 16) & 0xFFFF));
    EXPECT_EQ(m.lparam, MakePointParam(200, 200));
  }
  EXPECT_EQ(deltas, (std::vector<int>{WHEEL_DELTA, -WHEEL_DELTA}));
}

TEST_F(WindowInputTest, DoubleClicksOnlyForClassesThatAskAndOnlyClose) {
  struct Case {
    const char* window_class;
    int second_click_offset;
    std::vector<MessageId> expected;
  };
  // Three clicks per case, the second and third at the same shifted point. With offset 2 the
  // second press completes a pair, which uses it up, so the third is a plain press. With offset 9
  // the second is too far from the first and starts a new pair, which the third completes. The
  // last case has no offset at all, yet its class never gets a double click.
  const Case cases[] = {
      {kDoubleClickClass,
       2,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN,
        WM_LBUTTONUP}},
      {kDoubleClickClass,
       9,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
        WM_LBUTTONUP}},
      {kClass,
       0,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window_class + std::string(" offset ") + std::to_string(c.second_click_offset));
    Recorder recorder;
    WindowHandle window = MakeTarget(&recorder, c.window_class);
    XTestInput::ClicksAt(
        {{200, 200}, {200 + c.second_click_offset, 200}, {200 + c.second_click_offset, 200}});
    ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_LBUTTONUP) == 3; }));
    EXPECT_EQ(recorder.Sequence({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}), c.expected);
    // The recorder goes out of scope at the end of each pass, so the window reporting to it must
    // be gone before then.
    DestroyWindow(window);
  }
}

TEST_F(WindowInputTest, SlowSecondClickIsNoDoubleClick) {
  // Times are the server's event times; the test writes them into the events itself.
  Recorder recorder;
  WindowHandle window = MakeTarget(&recorder, kDoubleClickClass);
  // Builds presses and releases alike and hands them straight to the dispatcher, so the gaps
  // between clicks are exact and don't depend on how fast the test runs.
  auto press = [&](unsigned long time, unsigned int type) {
    XEvent event{};
    event.xbutton.type = static_cast<int>(type);
    event.xbutton.window = window;
    event.xbutton.button = 1;
    event.xbutton.time = time;
    event.xbutton.x = 10;
    event.xbutton.y = 10;
    event.xbutton.x_root = 110;
    event.xbutton.y_root = 110;
    // X reports the button state from just before the event: a release still shows button 1 held,
    // a first press shows nothing.
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    x11::DispatchXEvent(event);
  };
  press(10000, ButtonPress);
  press(10050, ButtonRelease);
  press(10501, ButtonPress);  // 501 ms after the first press
  press(10550, ButtonRelease);
  press(10600, ButtonPress);  // 99 ms after the second
  press(10650, ButtonRelease);
  // The second press came too late to pair with the first, but it opens a new pair, and the third
  // press completes that one.
  EXPECT_EQ(recorder.Sequence({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
            (std::vector<MessageId>{WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
}

TEST_F(WindowInputTest, LeaveIsReportedWhenTrackedAndHeldBackWhileTheButtonIsDown) {
  Recorder recorder;
  WindowHandle window = MakeTarget(&recorder);
  XTestInput::MoveTo(200, 200);
  // The pointer must be known to be inside before a leave is asked for.
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_MOUSEMOVE) > 0; }));
  ASSERT_TRUE(TrackMouseEvent(window, TME_LEAVE, 0));
  XTestInput::MoveTo(700, 700);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_MOUSELEAVE) == 1; }));

  // Pressed inside, moved out, released: the moves keep coming to the window, the leave only
  // after the release.
  recorder.log.clear();
  XTestInput::MoveTo(200, 200);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_MOUSEMOVE) > 0; }));
  // Asks again for the second round, since the first request was answered by the leave above.
  ASSERT_TRUE(TrackMouseEvent(window, TME_LEAVE, 0));
  recorder.log.clear();
  XTestInput::Press(1);
  XTestInput::MoveTo(700, 700);
  // Screen (700, 700) is client (600, 600), well outside the 300 x 200 window, so this move can
  // only arrive because the button is held. Last gives null until a move has been logged.
  ASSERT_TRUE(RunUntil([&] {
    const LoggedMessage* move = recorder.Last(WM_MOUSEMOVE);
    return move && move->lparam == MakePointParam(600, 600);
  }));
  // Gives a leave sent too early time to show up before the count is checked.
  Settle();
  EXPECT_EQ(recorder.Count(WM_MOUSELEAVE), 0u);
  XTestInput::Release(1);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_MOUSELEAVE) == 1; }));
  EXPECT_EQ(recorder.Sequence(kButtons),
            (std::vector<MessageId>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSELEAVE}));
}

TEST_F(WindowInputTest, HoverIsReportedOnceTheMouseRestsForTheHoverTime) {
  Recorder recorder;
  WindowHandle window = MakeTarget(&recorder);
  XTestInput::MoveTo(200, 200);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_MOUSEMOVE) > 0; }));
  // From here the loop clock is the test's: it moves one millisecond per look.
  UseFakeClock(true);
  const std::int64_t start = NowMs();
  std::int64_t hovered_at = 0;
  // Runs while the message is being handled, so it notes the clock at the report itself, not when
  // RunUntil next looks.
  recorder.observe = [&](WindowHandle, MessageId message, WParam, LParam) {
    if (message == WM_MOUSEHOVER) hovered_at = NowMs();
  };
  ASSERT_TRUE(TrackMouseEvent(window, TME_HOVER, 200));
  // A move of a pixel or two within the hover rectangle does not restart the wait.
  XTestInput::MoveTo(201, 201);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_MOUSEHOVER) == 1; }));
  // The wait must last the full 200 ms. The upper bound leaves 60 ms for the looks at the clock,
  // each of which moves it on.
  EXPECT_GE(hovered_at - start, 200);
  EXPECT_LT(hovered_at - start, 260);
  // Client (100, 100) is where the pointer was when tracking began, not (101, 101), where the
  // small move took it.
  EXPECT_EQ(recorder.Last(WM_MOUSEHOVER)->lparam, MakePointParam(100, 100));
  // The report ended the tracking: no second one without asking again.
  const std::int64_t after = NowMs();
  // The result is ignored on purpose: this only lets 400 ms pass, twice the hover time, so that a
  // second report would have come.
  RunUntil([&] { return NowMs() > after + 400; });
  EXPECT_EQ(recorder.Count(WM_MOUSEHOVER), 1u);
  UseFakeClock(false);
}

TEST_F(WindowInputTest, KeysBecomeVirtualKeysAndCharacters) {
  Recorder recorder;
  std::int16_t state_during_down = 0;
  recorder.observe = [&](WindowHandle, MessageId message, WParam wparam, LParam) {
    if (message == WM_KEYDOWN && wparam == 'A') state_during_down = GetKeyState('A');
  };
  MakeTarget(&recorder);
  XTestInput::Key(XK_a);
  XTestInput::Chord({XK_Shift_L, XK_a});
  XTestInput::Key(XK_Return);
  // Four releases: a, then Shift and a from the chord, then Return. The streamed lambda runs only
  // on failure and prints the log.
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_KEYUP) == 4; })) << [&] {
    std::string text;
    for (const LoggedMessage& m : recorder.log) {
      text += std::to_string(m.message) + ":" + std::to_string(m.wparam) + " ";
    }
    return text;
  }();
  std::vector<std::pair<MessageId, WParam>> got;
  for (const LoggedMessage& m : recorder.log) {
    if (m.message == WM_KEYDOWN || m.message == WM_CHAR) got.push_back({m.message, m.wparam});
  }
  // The key code is 'A' with or without Shift; only the character differs. Shift itself produces a
  // key down but no character.
  const std::vector<std::pair<MessageId, WParam>> expected = {
      {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'},          {WM_KEYDOWN, VK_LSHIFT}, {WM_KEYDOWN, 'A'},
      {WM_CHAR, 'A'},    {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}};
  EXPECT_EQ(got, expected);
  // Only the sign matters: negative means down. It was sampled inside the handler; by now the key
  // is up again.
  EXPECT_LT(state_during_down, 0);
  EXPECT_GE(GetKeyState('A'), 0);
  // The server's view now, whatever the windows have seen.
  XTestInput::MoveTo(250, 260);
  Point cursor;
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(std::make_pair(cursor.x, cursor.y), std::make_pair(250, 260));
  XTestInput::Press(1);
  // Sent as a bare press so that right Shift stays held while the state is read; the matching
  // release follows below.
  XTestFakeKeyEvent(Display_(), XKeysymToKeycode(Display_(), XK_Shift_R), True, CurrentTime);
  // A window manager may hold the pointer for a moment before the server takes the press.
  ASSERT_TRUE(RunUntil([] { return GetAsyncKeyState(VK_LBUTTON) < 0; }));
  // Right Shift must show under the general Shift code as well as its own.
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetAsyncKeyState(VK_RSHIFT), 0);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
  XTestFakeKeyEvent(Display_(), XKeysymToKeycode(Display_(), XK_Shift_R), False, CurrentTime);
  XTestInput::Release(1);
  ASSERT_TRUE(RunUntil([] { return GetAsyncKeyState(VK_LBUTTON) == 0; }));
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  // A few rows of the keysym table beyond what the keyboard above reached.
  EXPECT_EQ(VirtualKeyFromKeysym(XK_F4), VK_F4);
  EXPECT_EQ(VirtualKeyFromKeysym(XK_KP_3), VK_NUMPAD0 + 3);
  // X sends this keysym, not XK_Tab, when Tab is pressed with Shift.
  EXPECT_EQ(VirtualKeyFromKeysym(XK_ISO_Left_Tab), VK_TAB);
  EXPECT_EQ(VirtualKeyFromKeysym(XK_5), '5');
  EXPECT_EQ(VirtualKeyFromKeysym(XK_bracketleft), VK_OEM_4);
  // A keysym without a matching key gives 0.
  EXPECT_EQ(VirtualKeyFromKeysym(XK_VoidSymbol), 0);
}

TEST_F(WindowInputTest, AltF4ClosesTheWindowThroughSystemClose) {
  Recorder recorder;
  MakeTarget(&recorder);
  XTestInput::Chord({XK_Alt_L, XK_F4});
  // Nothing here calls DestroyWindow, so the wait ends only if the key chord itself brought the
  // window down.
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_NCDESTROY) == 1; }));
  EXPECT_EQ(recorder.Last(WM_SYSCOMMAND)->wparam, SC_CLOSE);
  EXPECT_EQ(recorder.Count(WM_CLOSE), 1u);
}

TEST_F(WindowInputTest, DisabledWindowGetsNoInputAndPassesPressesToItsDialog) {
  Recorder owner_log, dialog_log;
  WindowHandle owner = MakeTarget(&owner_log);
  WindowHandle dialog;
  ASSERT_TRUE(MakeShown(&dialog_log, 600, 100, 200, 150, &dialog, 0, kClass, owner));
  EnableWindow(owner, false);
  EXPECT_EQ(owner_log.Last(WM_ENABLE)->wparam, 0u);
  SetFocus(owner);
  EXPECT_EQ(GetFocus(), dialog);  // a disabled window cannot take the focus
  owner_log.log.clear();
  // This point lies inside the disabled owner, not the dialog, which starts at x = 600.
  XTestInput::ClickAt(150, 150);
  XTestInput::Key(XK_a);
  ASSERT_TRUE(RunUntil([&] {
    return GetFocus() == dialog && XFocus() == dialog && dialog_log.Count(WM_KEYUP) == 1;
  }));
  Settle();
  EXPECT_EQ(owner_log.Sequence(kButtons), std::vector<MessageId>{});
  EXPECT_EQ(owner_log.Count(WM_KEYDOWN), 0u);
  EXPECT_EQ(dialog_log.Count(WM_KEYDOWN), 1u);  // the key went to the dialog, once
  // The dialog closes, the owner is enabled again and takes the focus back.
  EnableWindow(owner, true);
  // The owner is enabled before the dialog goes: a disabled window could not take the focus back.
  DestroyWindow(dialog);
  EXPECT_EQ(GetFocus(), owner);
  XTestInput::ClickAt(150, 150);
  ASSERT_TRUE(RunUntil([&] { return owner_log.Count(WM_LBUTTONUP) == 1; }));
}

TEST_F(WindowInputTest, NoActivatePopupStaysOutOfTheManagersHandsAndTheFocus) {
  // A tooltip or a drop-down list: shown over its owner, never framed, never focused.
  Recorder owner_log, popup_log;
  WindowHandle owner = MakeTarget(&owner_log);
  WindowHandle popup;
  ASSERT_TRUE(MakeShown(&popup_log, 150, 150, 80, 30, &popup, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                        kClass, owner));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(Display_(), popup, &attributes));
  // Override-redirect makes the X server map the window without asking the window manager, which
  // therefore neither frames nor focuses it.
  EXPECT_TRUE(attributes.override_redirect);
  EXPECT_EQ(GetFocus(), owner);
  XTestInput::ClickAt(160, 160);
  ASSERT_TRUE(RunUntil([&] { return popup_log.Count(WM_LBUTTONUP) == 1; }));
  EXPECT_EQ(GetFocus(), owner);
  EXPECT_EQ(XFocus(), owner);
  EXPECT_EQ(popup_log.Count(WM_SETFOCUS), 0u);
}

TEST_F(WindowInputTest, CaptureTakesTheMouseFromOtherWindows) {
  Recorder first_log, second_log;
  WindowHandle first = MakeTarget(&first_log);
  WindowHandle second;
  ASSERT_TRUE(MakeShown(&second_log, 600, 100, 200, 150, &second));
  second_log.log.clear();
  // Returns the previous holder of the capture; 0 means there was none.
  EXPECT_EQ(SetCapture(first), 0u);
  EXPECT_EQ(GetCapture(), first);
  XTestInput::ClickAt(650, 150);
  ASSERT_TRUE(RunUntil([&] { return first_log.Count(WM_LBUTTONUP) == 1; }));
  // The click lies over the second window but is measured from the first: 650 - 100 = 550, beyond
  // its width of 300.
  EXPECT_EQ(first_log.Last(WM_LBUTTONDOWN)->lparam, MakePointParam(550, 50));
  EXPECT_EQ(second_log.Sequence(kButtons), std::vector<MessageId>{});
  EXPECT_TRUE(ReleaseCapture());
  // Checked without pumping the loop, so the message has to be delivered before ReleaseCapture
  // returns.
  EXPECT_EQ(first_log.Count(WM_CAPTURECHANGED), 1u);
  XTestInput::ClickAt(650, 150);
  ASSERT_TRUE(RunUntil([&] { return second_log.Count(WM_LBUTTONUP) == 1; }));
}

TEST_F(WindowInputTest, CursorFollowsTheHitTestAndTheClass) {
  Recorder recorder;
  // The point is in client coordinates: screen x 102 gives 2, the left border, and screen x 200
  // gives 100, the client area.
  recorder.hit_test = [](Point p) { return p.x < 6 ? HTLEFT : HTCLIENT; };
  WindowHandle window = MakeTarget(&recorder, kDoubleClickClass);  // its class cursor: a hand
  XTestInput::MoveTo(102, 200);
  ASSERT_TRUE(RunUntil([&] { return GetWindowCursorName(window) == "ew-resize"; }));
  XTestInput::MoveTo(200, 200);
  ASSERT_TRUE(RunUntil([&] { return GetWindowCursorName(window) == "pointer"; }));
  // What a page asks for through the browser, by its Xcursor name.
  EXPECT_TRUE(SetWindowCursorByName(window, "text"));
  // Read back without pumping: a cursor set explicitly takes effect at once and replaces the class
  // cursor.
  EXPECT_EQ(GetWindowCursorName(window), "text");
  EXPECT_TRUE(SetWindowCursor(window, CursorKind::kWait));
  EXPECT_EQ(GetWindowCursorName(window), "wait");
}

}  // namespace
}  // namespace platform
