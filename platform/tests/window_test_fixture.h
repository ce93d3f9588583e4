#pragma once

// A fixture for the window system suites: a private X server (with openbox when the suite runs in
// that configuration), a UI loop, and a window procedure that records every message.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/loop_clock.h"
#include "base/tests/fake_tick_clock.h"
#include "base/time_delta.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/ui_loop_runner.h"
#include "platform/testing/window_snapshot.h"
#include "platform/ui_message_loop.h"
#include "platform/window_system.h"
#include "platform/x11/x_connection.h"

namespace platform {

struct LoggedMessage {
  MessageId message;
  WParam wparam;
  LParam lparam;
};

// One window's log and the answers its procedure gives; the procedure finds it through the
// create parameter (kept in GWLP_USERDATA).
struct Recorder {
  std::vector<LoggedMessage> log;
  LResult create_answer = 0;
  LResult nccreate_answer = 1;
  // Hit-test answer for a client point; null: the default.
  std::function<LResult(Point client)> hit_test;
  // Called for WM_PAINT with the damage being painted; the default procedure paints otherwise.
  std::function<void(WindowHandle, const Rect&)> paint;
  // Runs for every message after it was logged.
  std::function<void(WindowHandle, MessageId, WParam, LParam)> observe;
  WindowHandle handle = 0;

  size_t Count(MessageId message) const {
    size_t n = 0;
    for (const LoggedMessage& m : log) n += m.message == message;
    return n;
  }
  // The messages among |wanted|, in the order they came.
  std::vector<MessageId> Sequence(const std::vector<MessageId>& wanted) const {
    std::vector<MessageId> out;
    for (const LoggedMessage& m : log) {
      if (std::find(wanted.begin(), wanted.end(), m.message) != wanted.end()) {
        out.push_back(m.message);
      }
    }
    return out;
  }
  const LoggedMessage* Last(MessageId message) const {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->message == message) return &*it;
    }
    return nullptr;
  }
};

inline LResult RecordingProc(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
  if (message == WM_NCCREATE) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
    auto* params = reinterpret_cast<const CreateParams*>(lparam);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(params->create_param));
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the window's user data slot is an integer
  auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (!recorder) return DefWindowProc(window, message, wparam, lparam);
  recorder->handle = window;
  recorder->log.push_back({message, wparam, lparam});
  if (recorder->observe) recorder->observe(window, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      return recorder->nccreate_answer;
    case WM_CREATE:
      return recorder->create_answer;
    case WM_NCHITTEST:
      if (recorder->hit_test) {
        Point point{PointParamX(lparam), PointParamY(lparam)};
        ScreenToClient(window, &point);
        return recorder->hit_test(point);
      }
      break;
    case WM_PAINT:
      if (recorder->paint) {
        PaintInfo info;
        BeginPaint(window, &info);
        recorder->paint(window, info.paint);
        EndPaint(window, info);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

class WindowSystemTest : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "QmTestWindow";
  static constexpr const char* kDoubleClickClass = "QmTestDoubleClickWindow";

  void SetUp() override {
    ASSERT_TRUE(server_.Start(UnderWindowManager(), "1600x1000x24"));
    loop_ = std::make_unique<base::UIMessageLoop>();
    ASSERT_TRUE(RegisterWindowClass({kClass, 0, &RecordingProc, CursorKind::kArrow}));
    ASSERT_TRUE(
        RegisterWindowClass({kDoubleClickClass, CS_DBLCLKS, &RecordingProc, CursorKind::kHand}));
    if (UnderWindowManager()) {
      ASSERT_TRUE(platform_testing::WaitForWindowManager(*loop_));
    }
  }

  void TearDown() override {
    // The tests' recorders are gone by now; the windows die without them.
    for (WindowHandle window : windows_) SetWindowLongPtr(window, GWLP_USERDATA, 0);
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) DestroyWindow(*it);
    loop_.reset();
    fake_clock_.reset();
    server_.Stop();
  }

  static bool UnderWindowManager() {
    return platform_testing::PrivateXServer::WindowManagerRequested();
  }

  // Runs the UI loop until |done| holds; false when it did not within the (generous) limit. A
  // test clock moves only as the test says: one millisecond per look.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return platform_testing::RunLoopUntil(*loop_, done, limit, LoopClockAdvance());
  }

  // Lets the loop run for a moment so that whatever is on its way arrives (used only to show
  // that something does NOT happen).
  void Settle() { platform_testing::SettleLoop(*loop_, 20, LoopClockAdvance()); }

  WindowHandle Make(Recorder* recorder, int x, int y, int width, int height,
                    std::uint32_t style = WS_POPUP | WS_VISIBLE, std::uint32_t ex_style = 0,
                    WindowHandle owner = 0, const char* window_class = kClass) {
    WindowHandle window = CreateWindowEx(ex_style, window_class, "test window", style, x, y, width,
                                         height, owner, recorder);
    if (window) windows_.push_back(window);
    return window;
  }

  // Shows a window and waits until it is on screen, painted once and in its place.
  bool MakeShown(Recorder* recorder, int x, int y, int width, int height, WindowHandle* out,
                 std::uint32_t ex_style = 0, const char* window_class = kClass,
                 WindowHandle owner = 0) {
    *out =
        Make(recorder, x, y, width, height, WS_POPUP | WS_VISIBLE, ex_style, owner, window_class);
    if (!*out) return false;
    const WindowHandle window = *out;
    return RunUntil([&] {
      Rect rect;
      GetWindowRect(window, &rect);
      return Viewable(window) && recorder->Count(WM_PAINT) > 0 && AtServerPlace(window) &&
             rect.left == x && rect.top == y &&
             (!UnderWindowManager() || ActiveWindow() == window || (ex_style & WS_EX_NOACTIVATE));
    });
  }

  // The window's position as the server has it, in root coordinates, equals ours.
  bool AtServerPlace(WindowHandle window) {
    Rect rect;
    GetWindowRect(window, &rect);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(Display_(), window, DefaultRootWindow(Display_()), 0, 0, &x, &y, &child);
    return x == rect.left && y == rect.top;
  }

  static bool Viewable(WindowHandle window) { return platform_testing::IsViewableOnServer(window); }

  WindowHandle ActiveWindow() {
    Display* display = Display_();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    WindowHandle active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        data && count == 1) {
      active = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return active;
  }

  WindowHandle XFocus() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(Display_(), &focus, &revert);
    return focus;
  }

  static Display* Display_() { return x11::XConnection::ForCurrentThread()->display(); }

  std::string ScreenshotPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return platform_testing::ScreenshotFolder("platform_window_system") + "/" +
           (UnderWindowManager() ? "openbox-" : "") + info->name() + "-" + name + ".png";
  }

  platform_testing::PrivateXServer server_;
  std::unique_ptr<base::UIMessageLoop> loop_;
  std::vector<WindowHandle> windows_;
  // Puts the loops on a test clock (null: the real one); the loop is made afresh around the change.
  void UseFakeClock(bool fake) {
    loop_.reset();
    fake_clock_.reset();
    if (fake) fake_clock_ = std::make_unique<base_testing::FakeTickClock>();
    loop_ = std::make_unique<base::UIMessageLoop>();
  }
  static std::int64_t NowMs() { return base::NowMicroseconds() / 1000; }

  std::function<void()> LoopClockAdvance() {
    if (!fake_clock_) return {};
    return [this] { fake_clock_->AdvanceMs(1); };
  }

  // The fake loop clock, for tests of timed behaviour: it moves one millisecond per look of
  // RunUntil.
  std::unique_ptr<base_testing::FakeTickClock> fake_clock_;
};

}  // namespace platform
