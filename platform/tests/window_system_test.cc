// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include "platform/tests/window_test_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdint>
#include <cstring>

#include "platform/testing/compositor_selection.h"
#include "platform/testing/x_test_input.h"
#include "platform/window_icon.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

using platform_testing::CaptureWindow;
using platform_testing::WindowSnapshot;
using platform_testing::XTestInput;

// -- The layer: creation, destruction, message order --

TEST_F(WindowSystemTest, RefusedCreationEndsWithDestroyMessagesAndNoWindow) {
  struct Case {
    LResult nccreate_answer;
    LResult create_answer;
    std::vector<MessageId> expected;
  };
  const Case cases[] = {
      {1, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
      {0, 0, {WM_NCCREATE, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    recorder.nccreate_answer = c.nccreate_answer;
    recorder.create_answer = c.create_answer;
    EXPECT_EQ(Make(&recorder, 10, 10, 100, 100), 0u);
    std::vector<MessageId> seen;
    for (const LoggedMessage& m : recorder.log) seen.push_back(m.message);
    EXPECT_EQ(seen, c.expected);
    // The handle the procedure saw is gone on the server and in the layer.
    EXPECT_FALSE(IsWindow(recorder.handle));
    EXPECT_FALSE(IsOwnWindow(recorder.handle));
  }
}

TEST_F(WindowSystemTest, ClassesCreateParameterStylesAndOwner) {
  // A second registration of a taken name is accepted and keeps the first.
  EXPECT_TRUE(RegisterWindowClass({kClass, CS_DBLCLKS, &RecordingProc, CursorKind::kWait}));
  WindowClass info;
  ASSERT_TRUE(GetWindowClassInfo(kClass, &info));
  EXPECT_EQ(info.style, 0u);
  EXPECT_FALSE(GetWindowClassInfo("NoSuchClass", nullptr));
  Recorder unknown;
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 10, 10, 0, &unknown), 0u);

  Recorder owner_log, owned_log;
  WindowHandle owner = Make(&owner_log, 10, 10, 200, 100, WS_POPUP);
  WindowHandle owned =
      Make(&owned_log, 20, 20, 100, 50, WS_POPUP | WS_DISABLED, WS_EX_LAYERED, owner);
  ASSERT_NE(owner, 0u);
  ASSERT_NE(owned, 0u);
  // The create parameter arrived in WM_NCCREATE (the procedure kept it) and in WM_CREATE.
  EXPECT_EQ(GetWindowLongPtr(owned, GWLP_USERDATA), reinterpret_cast<std::intptr_t>(&owned_log));
  EXPECT_EQ(owned_log.log[1].message, WM_CREATE);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(owned), owner);
  EXPECT_EQ(GetWindow(owner, GW_OWNER), 0u);
  ::Window transient_for = 0;
  ASSERT_TRUE(XGetTransientForHint(Display_(), owned, &transient_for));
  EXPECT_EQ(transient_for, owner);
  EXPECT_FALSE(IsWindowEnabled(owned));
  EXPECT_FALSE(IsWindowVisible(owned));
  EXPECT_EQ(GetWindowLongPtr(owned, GWL_EXSTYLE), static_cast<std::intptr_t>(WS_EX_LAYERED));
  // A layered window has the server's 32-bit visual.
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(Display_(), owned, &attributes));
  EXPECT_EQ(attributes.depth, 32);
  // WM_CLASS is the class name, so other programs find the window by it.
  EXPECT_EQ(FindWindowByClass(kClass), owned);
}

TEST_F(WindowSystemTest, OwnedWindowsDieBeforeTheirOwner) {
  std::vector<std::pair<WindowHandle, MessageId>> order;
  Recorder a, b, c;
  for (Recorder* r : {&a, &b, &c}) {
    r->observe = [&](WindowHandle window, MessageId message, WParam, LParam) {
      if (message == WM_DESTROY || message == WM_NCDESTROY) order.push_back({window, message});
    };
  }
  WindowHandle owner = Make(&a, 0, 0, 100, 100, WS_POPUP);
  WindowHandle child = Make(&b, 0, 0, 50, 50, WS_POPUP, 0, owner);
  WindowHandle grandchild = Make(&c, 0, 0, 20, 20, WS_POPUP, 0, child);
  EXPECT_TRUE(DestroyWindow(owner));
  const std::vector<std::pair<WindowHandle, MessageId>> expected = {
      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_DESTROY},
      {child, WM_NCDESTROY},    {owner, WM_DESTROY},        {owner, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (WindowHandle w : {owner, child, grandchild}) EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(owner));
}

TEST_F(WindowSystemTest, PaintComesOnceAfterPostedMessagesAndInput) {
  Recorder recorder;
  recorder.paint = [](WindowHandle, const Rect&) {};
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 100, 100, 300, 200, &window));
  Settle();
  recorder.log.clear();
  constexpr MessageId kPosted = WM_USER + 7;
  Rect painted;
  recorder.paint = [&](WindowHandle, const Rect& rect) { painted = rect; };
  loop_->PostTask([&] {
    // One burst: damage, a post, and input the server already holds for us.
    Rect first{10, 10, 20, 20};
    Rect second{50, 60, 70, 80};
    InvalidateRect(window, &first);
    PostWindowMessage(window, kPosted, 1, 2);
    InvalidateRect(window, &second);
    XTestInput::MoveTo(150, 150);
    XTestInput::MoveTo(160, 155);
    XSync(Display_(), False);
    PostWindowMessage(window, kPosted, 3, 4);
  });
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_PAINT) > 0; }));
  Settle();
  // Both posts, then the moves (entering counts as one), then a single paint for all damage.
  const std::vector<MessageId> seen = recorder.Sequence({kPosted, WM_MOUSEMOVE, WM_PAINT});
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], kPosted);
  EXPECT_EQ(seen[1], kPosted);
  for (size_t i = 2; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], WM_MOUSEMOVE) << i;
  EXPECT_EQ(seen.back(), WM_PAINT);
  EXPECT_EQ(recorder.Count(WM_PAINT), 1u);
  EXPECT_EQ(painted, (Rect{10, 10, 70, 80}));
  EXPECT_FALSE(GetUpdateRect(window, nullptr));
}

TEST_F(WindowSystemTest, MessagePostedToADestroyedWindowIsDropped) {
  Recorder recorder;
  WindowHandle window = Make(&recorder, 0, 0, 50, 50, WS_POPUP);
  bool destroyed_seen = false;
  loop_->PostTask([&] {
    PostWindowMessage(window, WM_USER + 1, 0, 0);
    DestroyWindow(window);
    destroyed_seen = true;
  });
  ASSERT_TRUE(RunUntil([&] { return destroyed_seen; }));
  Settle();
  EXPECT_EQ(recorder.Count(WM_USER + 1), 0u);
  EXPECT_EQ(recorder.Count(WM_NCDESTROY), 1u);
  EXPECT_FALSE(PostWindowMessage(window, WM_USER + 1, 0, 0) && IsOwnWindow(window));
}

TEST_F(WindowSystemTest, CloseRequestsArriveAsSystemClose) {
  // The manager's close request (WM_DELETE_WINDOW) is the system menu's Close: the default
  // procedure turns it into WM_CLOSE, and WM_CLOSE into the window's destruction.
  Recorder recorder;
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 50, 50, 120, 80, &window));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(Display_(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(Display_(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(Display_(), window, False, NoEventMask, &event);
  XFlush(Display_());
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_NCDESTROY) == 1; }));
  EXPECT_EQ(recorder.Sequence({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
            (std::vector<MessageId>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
  EXPECT_EQ(recorder.Last(WM_SYSCOMMAND)->wparam, SC_CLOSE);
}

// -- Paint and present --

TEST_F(WindowSystemTest, PresentCopiesPixelsWithConstantAlpha) {
  struct Case {
    const char* name;
    std::uint32_t ex_style;
    bool shared_memory;
    std::uint8_t alpha;
    int expected_alpha;  // of the sampled pixel
    int expected_red;
  };
  const Case cases[] = {
      {"layered-shm-opaque", WS_EX_LAYERED, true, 255, 255, 255},
      {"layered-put-half", WS_EX_LAYERED, false, 128, 128, 128},
      {"layered-shm-half", WS_EX_LAYERED, true, 128, 128, 128},
      // A 24-bit window shows the colour as it would look over black.
      {"plain-put-half", 0, false, 128, 255, 128},
  };
  constexpr int kWidth = 160;
  constexpr int kHeight = 90;
  // Opaque red with a half-transparent blue band (premultiplied) at the bottom.
  std::vector<std::uint32_t> pixels(kWidth * kHeight, 0xFFFF0000u);
  for (int y = 60; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = 0x80000080u;
  }
  const PixelView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), kWidth, kHeight,
                       kWidth * 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSharedMemoryPresentAllowed(c.shared_memory);
    Recorder recorder;
    recorder.paint = [&](WindowHandle window, const Rect&) {
      PresentPixels(window, view, Rect{0, 0, kWidth, kHeight}, c.alpha);
    };
    WindowHandle window;
    ASSERT_TRUE(MakeShown(&recorder, 200, 200, kWidth, kHeight, &window, c.ex_style));
    const PresentStats before = GetPresentStats();
    InvalidateRect(window, nullptr);
    ASSERT_TRUE(RunUntil([&] { return GetPresentStats().presents > before.presents; }));
    EXPECT_EQ(GetPresentStats().shared_memory_presents > before.shared_memory_presents,
              c.shared_memory);
    WindowSnapshot shot;
    ASSERT_TRUE(CaptureWindow(window, &shot));
    EXPECT_TRUE(platform_testing::WritePng(shot, ScreenshotPath(c.name)));
    const std::uint32_t p = shot.At(10, 10);
    EXPECT_NEAR(WindowSnapshot::Alpha(p), c.expected_alpha, 1);
    EXPECT_NEAR(WindowSnapshot::Red(p), c.expected_red, 1);
    EXPECT_EQ(WindowSnapshot::Green(p), 0);
    DestroyWindow(window);
  }
  SetSharedMemoryPresentAllowed(true);
}

// A window being shown attaches the thread's segment before its map: after the map the server is
// busy mapping, and the first present would wait for that if it still had to attach.
TEST_F(WindowSystemTest, AWindowsFirstPresentFindsTheSegmentAttachedAtItsShowing) {
  constexpr int kWidth = 1300;  // larger than any segment of the thread so far
  constexpr int kHeight = 700;
  SetSharedMemoryPresentAllowed(true);
  std::vector<std::uint32_t> pixels(kWidth * kHeight, 0xFF00FF00u);
  const PixelView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), kWidth, kHeight,
                       kWidth * 4};
  Recorder recorder;
  recorder.paint = [&](WindowHandle window, const Rect& damage) {
    PresentPixels(window, view, damage, 255);
  };
  const WindowHandle window = Make(&recorder, 30, 30, kWidth, kHeight, WS_POPUP);
  ASSERT_TRUE(window);
  const PresentStats before = GetPresentStats();
  ShowWindow(window, SW_SHOWNOACTIVATE);
  EXPECT_EQ(GetPresentStats().shared_memory_segments, before.shared_memory_segments + 1);
  EXPECT_EQ(GetPresentStats().presents, before.presents);
  ASSERT_TRUE(RunUntil([&] { return GetPresentStats().presents > before.presents; }));
  EXPECT_EQ(GetPresentStats().shared_memory_segments, before.shared_memory_segments + 1);
  EXPECT_GT(GetPresentStats().shared_memory_presents, before.shared_memory_presents);
  ASSERT_TRUE(RunUntil([&] {
    WindowSnapshot shot;
    return CaptureWindow(window, &shot) &&
           (shot.At(kWidth - 1, kHeight - 1) & 0xFFFFFFu) == 0x00FF00u;
  }));
  DestroyWindow(window);
}

// The thread's windows take turns in one shared segment: a window opened later (a dialog, of
// another depth) presents through the segment already there, a larger damage replaces it, and
// every window still shows its own pixels, also for a damage away from its origin. The segment
// goes with the thread's last window.
TEST_F(WindowSystemTest, WindowsOfAThreadPresentThroughOneSharedSegment) {
  struct Painted {
    Recorder recorder;
    WindowHandle window = 0;
    int width = 0;
    std::vector<std::uint32_t> pixels;
  };
  auto make = [&](Painted& p, int x, int y, int width, int height, std::uint32_t colour,
                  std::uint32_t ex_style, WindowHandle owner) {
    p.width = width;
    p.pixels.assign(static_cast<size_t>(width) * height, colour);
    p.recorder.paint = [&p, height](WindowHandle window, const Rect& damage) {
      const PixelView view{reinterpret_cast<const std::uint8_t*>(p.pixels.data()), p.width, height,
                           p.width * 4};
      PresentPixels(window, view, damage, 255);
    };
    return MakeShown(&p.recorder, x, y, width, height, &p.window, ex_style, kClass, owner);
  };
  // The colour the server shows at a point of the window.
  auto shown = [&](WindowHandle window, int x, int y) {
    WindowSnapshot shot;
    if (!CaptureWindow(window, &shot)) return 0u;
    return shot.At(x, y) & 0xFFFFFFu;
  };
  auto segments = [] { return GetPresentStats().shared_memory_segments; };
  SetSharedMemoryPresentAllowed(true);

  Painted main, dialog, large;
  ASSERT_TRUE(make(main, 100, 100, 400, 300, 0xFFFF0000u, 0, 0));
  const std::uint64_t first = segments();
  ASSERT_GE(first, 1u);
  ASSERT_TRUE(make(dialog, 150, 150, 200, 120, 0xFF00FF00u, WS_EX_LAYERED, main.window));
  EXPECT_EQ(segments(), first);
  EXPECT_EQ(shown(dialog.window, 190, 110), 0x00FF00u);

  // A damage inside the main window: packed at the segment's start, shown in its place.
  const Rect band{250, 40, 390, 60};
  for (int y = band.top; y < band.bottom; ++y) {
    for (int x = band.left; x < band.right; ++x) main.pixels[y * main.width + x] = 0xFF0000FFu;
  }
  PresentStats before = GetPresentStats();
  InvalidateRect(main.window, &band);
  ASSERT_TRUE(RunUntil([&] { return GetPresentStats().presents > before.presents; }));
  EXPECT_EQ(shown(main.window, 300, 50), 0x0000FFu);
  EXPECT_EQ(shown(main.window, 300, 30), 0xFF0000u);
  EXPECT_EQ(shown(main.window, 245, 45), 0xFF0000u);
  EXPECT_EQ(segments(), first);

  // Larger than any damage so far: one new segment, which the others then use.
  ASSERT_TRUE(make(large, 500, 100, 640, 480, 0xFF808080u, 0, 0));
  EXPECT_EQ(segments(), first + 1);
  before = GetPresentStats();
  InvalidateRect(dialog.window, nullptr);
  InvalidateRect(main.window, nullptr);
  ASSERT_TRUE(RunUntil([&] { return GetPresentStats().presents >= before.presents + 2; }));
  EXPECT_EQ(shown(dialog.window, 5, 5), 0x00FF00u);
  EXPECT_EQ(shown(main.window, 300, 50), 0x0000FFu);
  EXPECT_EQ(shown(large.window, 630, 470), 0x808080u);
  EXPECT_EQ(segments(), first + 1);
  WindowSnapshot shot;
  ASSERT_TRUE(CaptureWindow(main.window, &shot));
  EXPECT_TRUE(platform_testing::WritePng(shot, ScreenshotPath("main-with-band")));

  // With the thread's last window gone, the next window starts a segment of its own.
  for (WindowHandle window : {large.window, dialog.window, main.window}) DestroyWindow(window);
  Painted again;
  ASSERT_TRUE(make(again, 100, 100, 50, 50, 0xFFFFFF00u, 0, 0));
  EXPECT_EQ(segments(), first + 2);
  EXPECT_EQ(shown(again.window, 25, 25), 0xFFFF00u);
  DestroyWindow(again.window);
}

// A present returns before the server has read the shared segment, and the next present (of any
// window of the thread) must not write the segment before it has. Presents here come straight
// after each other, outside any paint, as a page's frames do: a large window twice in two colours,
// then a small one whose pixels land at the segment's start, where the large window's rows still
// wait to be read. Each window must end with its own last colour everywhere, as another
// connection sees it once the presents are finished; a window destroyed right after its present
// holds nothing up. Without shared memory the same holds.
TEST_F(WindowSystemTest, QuickPresentsEndWithTheLastPixelsOfEachWindow) {
  struct Painted {
    Recorder recorder;
    WindowHandle window = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    PixelView View() const {
      return PixelView{reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height,
                       width * 4};
    }
    bool Present(std::uint32_t colour) {
      pixels.assign(pixels.size(), colour);
      return PresentPixels(window, View(), Rect{0, 0, width, height}, 255);
    }
  };
  auto make = [&](Painted& p, int x, int y, int width, int height) {
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u);
    p.recorder.paint = [&p](WindowHandle window, const Rect& damage) {
      PresentPixels(window, p.View(), damage, 255);
    };
    return MakeShown(&p.recorder, x, y, width, height, &p.window);
  };
  // Another connection, as another thread or process (a screenshot tool) reads the screen.
  Display* other = XOpenDisplay(DisplayString(Display_()));
  ASSERT_NE(other, nullptr);
  // Pixels of |p|'s window that are not |colour|, as |other| reads them.
  auto wrong_pixels = [&](const Painted& p, std::uint32_t colour) {
    XImage* image = XGetImage(other, p.window, 0, 0, static_cast<unsigned>(p.width),
                              static_cast<unsigned>(p.height), AllPlanes, ZPixmap);
    if (!image) return p.width * p.height;
    if (image->bits_per_pixel != 32) {
      XDestroyImage(image);
      return -1;
    }
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
      const char* row = image->data + static_cast<size_t>(y) * image->bytes_per_line;
      for (int x = 0; x < p.width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, row + x * 4, sizeof pixel);
        wrong += (pixel & 0xFFFFFFu) != (colour & 0xFFFFFFu);
      }
    }
    XDestroyImage(image);
    return wrong;
  };
  constexpr int kRounds = 20;
  const std::uint32_t kLargeFirst[] = {0xFFFF0000u, 0xFF0000FFu};
  const std::uint32_t kLargeLast[] = {0xFF00FF00u, 0xFFFFFFFFu};
  const std::uint32_t kSmall[] = {0xFFFFFF00u, 0xFF00FFFFu};
  for (const bool shared_memory : {true, false}) {
    SCOPED_TRACE(shared_memory ? "shared memory" : "put");
    SetSharedMemoryPresentAllowed(shared_memory);
    Painted large, small;
    ASSERT_TRUE(make(large, 20, 20, 720, 540));
    ASSERT_TRUE(make(small, 760, 20, 480, 300));
    const PresentStats before = GetPresentStats();
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(large.Present(kLargeFirst[round % 2]));
      ASSERT_TRUE(large.Present(kLargeLast[round % 2]));
      ASSERT_TRUE(small.Present(kSmall[round % 2]));
      FinishPresents();
      EXPECT_EQ(wrong_pixels(large, kLargeLast[round % 2]), 0);
      EXPECT_EQ(wrong_pixels(small, kSmall[round % 2]), 0);
    }
    EXPECT_EQ(GetPresentStats().shared_memory_presents - before.shared_memory_presents,
              shared_memory ? 3u * kRounds : 0u);
    WindowSnapshot shot;
    ASSERT_TRUE(CaptureWindow(large.window, &shot));
    EXPECT_TRUE(platform_testing::WritePng(
        shot, ScreenshotPath(shared_memory ? "quick-presents-shm" : "quick-presents-put")));

    // Destroyed while its put may still wait for the server: the next present goes ahead.
    ASSERT_TRUE(large.Present(kLargeFirst[0]));
    DestroyWindow(large.window);
    ASSERT_TRUE(small.Present(kSmall[0]));
    FinishPresents();
    EXPECT_EQ(wrong_pixels(small, kSmall[0]), 0);
    DestroyWindow(small.window);
  }
  SetSharedMemoryPresentAllowed(true);
  XCloseDisplay(other);
}

TEST_F(WindowSystemTest, ExposureAndInvalidationBecomeOneDamageRectangle) {
  Recorder recorder;
  std::vector<Rect> paints;
  recorder.paint = [&](WindowHandle, const Rect& rect) { paints.push_back(rect); };
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 0, 0, 200, 100, &window));
  // Mapping exposed the whole window.
  ASSERT_FALSE(paints.empty());
  EXPECT_EQ(paints.front(), (Rect{0, 0, 200, 100}));
  paints.clear();
  Rect outside{150, 50, 400, 400};
  InvalidateRect(window, &outside);
  Rect got;
  ASSERT_TRUE(GetUpdateRect(window, &got));
  EXPECT_EQ(got, (Rect{150, 50, 200, 100}));  // clipped to the client area
  ASSERT_TRUE(RunUntil([&] { return !paints.empty(); }));
  EXPECT_EQ(paints, std::vector<Rect>{(Rect{150, 50, 200, 100})});
}

TEST_F(WindowSystemTest, RoundRegionBecomesTheWindowShape) {
  Recorder recorder;
  WindowHandle window = Make(&recorder, 0, 0, 100, 60, WS_POPUP);
  const std::vector<Rect> region = MakeRoundRectRegion(Rect{0, 0, 100, 60}, 20, 20);
  ASSERT_TRUE(SetWindowRegion(window, region));
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(Display_(), window, ShapeBounding, &count, &ordering);
  ASSERT_NE(rects, nullptr);
  auto inside = [&](int x, int y) {
    for (int i = 0; i < count; ++i) {
      if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
          y < rects[i].y + rects[i].height) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(inside(0, 0));
  EXPECT_FALSE(inside(99, 59));
  EXPECT_TRUE(inside(50, 0));
  EXPECT_TRUE(inside(0, 30));
  EXPECT_TRUE(inside(50, 30));
  XFree(rects);
  EXPECT_TRUE(SetWindowRegion(window, {}));
}

// -- Geometry and the window manager's part --

TEST_F(WindowSystemTest, PositionsAndSizesReachTheServerAndTheWindow) {
  Recorder recorder;
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 100, 120, 300, 200, &window));
  recorder.log.clear();
  ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 210, 230, 320, 240, SWP_NOZORDER));
  const LoggedMessage* move = recorder.Last(WM_MOVE);
  const LoggedMessage* size = recorder.Last(WM_SIZE);
  ASSERT_TRUE(move && size);
  EXPECT_EQ(move->lparam, MakePointParam(210, 230));
  EXPECT_EQ(size->lparam, MakePointParam(320, 240));
  EXPECT_EQ(size->wparam, SIZE_RESTORED);
  ASSERT_TRUE(RunUntil([&] { return AtServerPlace(window); }));
  Rect rect, client;
  GetWindowRect(window, &rect);
  GetClientRect(window, &client);
  EXPECT_EQ(rect, (Rect{210, 230, 530, 470}));
  EXPECT_EQ(client, (Rect{0, 0, 320, 240}));
  Point p{5, 7};
  ClientToScreen(window, &p);
  EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(215, 237));
  ScreenToClient(window, &p);
  EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(5, 7));
  // The title and the wish for no decorations are where a window manager reads them.
  ASSERT_TRUE(SetWindowText(window, "Quellmarch – Überblick"));
  XTextProperty name;
  ASSERT_TRUE(
      XGetTextProperty(Display_(), window, &name, XInternAtom(Display_(), "_NET_WM_NAME", False)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems),
            "Quellmarch – Überblick");
  XFree(name.value);
}

TEST_F(WindowSystemTest, MaximiseFillsTheWorkAreaAndRestoreReturns) {
  std::vector<MonitorInfo> monitors = GetMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[0].monitor, (Rect{0, 0, 1600, 1000}));
  const Rect work = monitors[0].work;
  Recorder recorder;
  recorder.observe = [](WindowHandle, MessageId message, WParam, LParam lparam) {
    if (message == WM_GETMINMAXINFO) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
      auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
      info->min_track_size = Point{150, 100};
      info->max_track_size = Point{1200, 900};
    }
  };
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 300, 200, 400, 300, &window));
  // The size limits went to the manager as WM_NORMAL_HINTS.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(Display_(), window, &hints, &supplied));
  EXPECT_EQ(hints.min_width, 150);
  EXPECT_EQ(hints.max_height, 900);

  ShowWindow(window, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(window));
  ASSERT_TRUE(RunUntil([&] {
    Rect rect;
    GetWindowRect(window, &rect);
    return rect == work && AtServerPlace(window);
  }));
  EXPECT_EQ(recorder.Last(WM_SIZE)->wparam, SIZE_MAXIMIZED);

  ShowWindow(window, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(window));
  ASSERT_TRUE(RunUntil([&] {
    Rect rect;
    GetWindowRect(window, &rect);
    return rect == (Rect{300, 200, 700, 500}) && AtServerPlace(window);
  }));
  EXPECT_EQ(recorder.Last(WM_SIZE)->wparam, SIZE_RESTORED);

  ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));  // minimised windows stay "visible"
  ASSERT_TRUE(RunUntil([&] { return !Viewable(window); }));
  EXPECT_EQ(recorder.Last(WM_SIZE)->wparam, SIZE_MINIMIZED);
  ShowWindow(window, SW_RESTORE);
  EXPECT_FALSE(IsIconic(window));
  ASSERT_TRUE(RunUntil([&] { return Viewable(window); }));
  EXPECT_EQ(recorder.Last(WM_SIZE)->wparam, SIZE_RESTORED);
}

TEST_F(WindowSystemTest, WindowManagersOwnStateChangesAreFollowed) {
  if (!UnderWindowManager()) GTEST_SKIP() << "only a window manager restores on its own";
  Recorder recorder;
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 300, 200, 400, 300, &window));
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(RunUntil([&] { return !Viewable(window); }));
  recorder.log.clear();
  // A taskbar activates the window: the manager maps it again without asking us.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(Display_(), "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  XSendEvent(Display_(), DefaultRootWindow(Display_()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(Display_());
  ASSERT_TRUE(RunUntil([&] { return !IsIconic(window) && recorder.Count(WM_PAINT) > 0; }))
      << "viewable " << Viewable(window) << " iconic " << IsIconic(window) << " paints "
      << recorder.Count(WM_PAINT) << " sizes " << recorder.Count(WM_SIZE);
  EXPECT_EQ(recorder.Last(WM_SIZE)->wparam, SIZE_RESTORED);
  // A maximise the manager was asked for by someone else.
  event.xclient.message_type = XInternAtom(Display_(), "_NET_WM_STATE", False);
  event.xclient.data.l[0] = 1;
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(Display_(), "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] =
      static_cast<long>(XInternAtom(Display_(), "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  XSendEvent(Display_(), DefaultRootWindow(Display_()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(Display_());
  ASSERT_TRUE(RunUntil([&] {
    Rect rect;
    GetWindowRect(window, &rect);
    return IsZoomed(window) && rect == GetMonitors()[0].work;
  }));
}

// A hand held at (x, y): a pixel off and back, ending exactly there.
void HandAt(int x, int y) {
  XTestInput::MoveTo(x + 1, y);
  XTestInput::MoveTo(x, y);
}

TEST_F(WindowSystemTest, CaptionDragMovesAndEdgeDragResizes) {
  Recorder recorder;
  // A 30-pixel caption band and an 8-pixel bottom-right corner, as a skin would answer.
  recorder.hit_test = [](Point p) -> LResult {
    if (p.x >= 392 && p.y >= 292) return HTBOTTOMRIGHT;
    if (p.y < 30) return HTCAPTION;
    return HTCLIENT;
  };
  recorder.observe = [](WindowHandle, MessageId message, WParam, LParam lparam) {
    if (message == WM_GETMINMAXINFO) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
      reinterpret_cast<MinMaxInfo*>(lparam)->min_track_size = Point{200, 150};
    }
  };
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 300, 200, 400, 300, &window));
  ASSERT_TRUE(XTestInput::Available());
  XTestInput::MoveTo(350, 210);
  XTestInput::Press(1);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_SYSCOMMAND) > 0; }));
  // Step by step, as a hand moves: each step arrives before the next one starts, and the hand
  // trembles on the spot until then (a window manager follows only the moves after it has taken
  // over the pointer).
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(RunUntil([&] {
      HandAt(350 + 25 * step, 210 + 15 * step);
      Rect rect;
      GetWindowRect(window, &rect);
      return rect.left == 300 + 25 * step && rect.top == 200 + 15 * step;
    })) << "step "
        << step;
  }
  XTestInput::Release(1);
  ASSERT_TRUE(RunUntil([&] { return AtServerPlace(window); }));
  Rect rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect, (Rect{400, 260, 800, 560})) << [&] {
    std::string text;
    for (const LoggedMessage& m : recorder.log) {
      if (m.message == WM_MOVE) {
        text += std::to_string(PointParamX(m.lparam)) + "," +
                std::to_string(PointParamY(m.lparam)) + " ";
      }
    }
    return text;
  }();
  // The press in the caption never became a client press.
  EXPECT_EQ(recorder.Count(WM_LBUTTONDOWN), 0u);

  // Dragging the corner up and left past the minimum size stops at it.
  XTestInput::MoveTo(796, 556);
  RunUntil([&] { return GetWindowCursorName(window) == "nwse-resize" || UnderWindowManager(); });
  XTestInput::Press(1);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_SYSCOMMAND) > 1; }));
  XTestInput::MoveTo(700, 500);
  ASSERT_TRUE(RunUntil([&] {
    HandAt(500, 400);
    Rect r;
    GetWindowRect(window, &r);
    return r.width() == 200 && r.height() == 150;
  }));
  XTestInput::Release(1);
  ASSERT_TRUE(RunUntil([&] { return AtServerPlace(window); }));
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect, (Rect{400, 260, 600, 410}));
}

// A window manager that takes a framed window's requests one at a time, as a busy one does during
// a drag: its report of the older request, sent after the newer one has left, must not move the
// window back (openbox under load showed it as a window one pixel off where the drag ended).
TEST_F(WindowSystemTest, AManagersLateReportOfAnOlderPlaceDoesNotMoveTheWindowBack) {
  if (UnderWindowManager()) GTEST_SKIP() << "the test plays the window manager itself";
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_NE(manager, nullptr);
  const ::Window root = DefaultRootWindow(manager);
  XSelectInput(manager, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(manager, False);
  auto next = [&](int type, XEvent* event) {
    return RunUntil([&] { return XCheckTypedEvent(manager, type, event) == True; });
  };
  Recorder recorder;
  const WindowHandle window = Make(&recorder, 300, 200, 400, 300);
  ASSERT_NE(window, 0u);
  ShowWindow(window, SW_SHOW);
  // Framed where it asked to be, and mapped.
  XEvent event;
  ASSERT_TRUE(next(MapRequest, &event));
  const ::Window frame = XCreateSimpleWindow(manager, root, 300, 200, 400, 300, 0, 0, 0);
  XSelectInput(manager, frame, SubstructureRedirectMask | SubstructureNotifyMask);
  XAddToSaveSet(manager, window);
  XReparentWindow(manager, window, frame, 0, 0);
  XMapWindow(manager, window);
  XMapWindow(manager, frame);
  XSync(manager, False);
  ASSERT_TRUE(RunUntil([&] { return Viewable(window) && AtServerPlace(window); }));
  Settle();
  XSync(manager, False);
  while (XCheckTypedEvent(manager, ConfigureRequest, &event)) {
  }  // the place it asked for while being shown: where it is already
  recorder.log.clear();

  // Two moves in quick succession, both at the manager before it takes either.
  SetWindowPos(window, HWND_TOP, 301, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(window, HWND_TOP, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  XSync(Display_(), False);
  // The manager takes one request: moves the frame and reports the place (ICCCM's synthetic
  // ConfigureNotify in root coordinates).
  auto take = [&](int x) {
    XEvent request;
    ASSERT_TRUE(next(ConfigureRequest, &request));
    EXPECT_EQ(request.xconfigurerequest.x, x);
    XMoveWindow(manager, frame, request.xconfigurerequest.x, request.xconfigurerequest.y);
    XEvent report{};
    report.xconfigure.type = ConfigureNotify;
    report.xconfigure.event = window;
    report.xconfigure.window = window;
    report.xconfigure.x = request.xconfigurerequest.x;
    report.xconfigure.y = request.xconfigurerequest.y;
    report.xconfigure.width = 400;
    report.xconfigure.height = 300;
    XSendEvent(manager, window, False, StructureNotifyMask, &report);
    XSync(manager, False);
  };
  take(301);
  Settle();  // the window reads the report while its newer request waits at the manager
  Rect rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 300);
  take(300);
  ASSERT_TRUE(RunUntil([&] { return AtServerPlace(window); }));
  Settle();
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect, (Rect{300, 200, 700, 500}));
  std::vector<int> moves;
  for (const LoggedMessage& m : recorder.log) {
    if (m.message == WM_MOVE) moves.push_back(PointParamX(m.lparam));
  }
  EXPECT_EQ(moves, (std::vector<int>{301, 300}));
  DestroyWindow(window);
  Settle();
  XCloseDisplay(manager);
}

TEST_F(WindowSystemTest, ACaptionDragHandledLateStillFollowsTheWholeMove) {
  Recorder recorder;
  recorder.hit_test = [](Point p) -> LResult { return p.y < 30 ? HTCAPTION : HTCLIENT; };
  WindowHandle window;
  ASSERT_TRUE(MakeShown(&recorder, 300, 200, 400, 300, &window));
  ASSERT_TRUE(XTestInput::Available());
  XTestInput::MoveTo(350, 210);
  ASSERT_TRUE(RunUntil([&] { return recorder.Count(WM_NCHITTEST) > 0; }));
  // Pressed and moved on before the loop sees the press (a busy launcher, or a window manager
  // that holds the press for its click-to-focus before it lets it through).
  XTestInput::Press(1);
  for (int step = 1; step <= 4; ++step) XTestInput::MoveTo(350 + 25 * step, 210 + 15 * step);
  XSync(Display_(), False);
  ASSERT_TRUE(RunUntil([&] {
    Rect rect;
    GetWindowRect(window, &rect);
    return rect.left == 400 && rect.top == 260;
  })) <<
      [&] {
        Rect rect;
        GetWindowRect(window, &rect);
        return std::to_string(rect.left) + "," + std::to_string(rect.top);
      }();
  XTestInput::Release(1);
  ASSERT_TRUE(RunUntil([&] { return AtServerPlace(window); }));
  Rect rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect, (Rect{400, 260, 800, 560}));
}

TEST_F(WindowSystemTest, RaiseFocusAndOwnedWindowsAbove) {
  Recorder first_log, second_log, owned_log;
  WindowHandle first, second, owned;
  ASSERT_TRUE(MakeShown(&first_log, 100, 100, 300, 200, &first));
  ASSERT_TRUE(MakeShown(&owned_log, 150, 150, 100, 80, &owned, 0, kClass, first));
  ASSERT_TRUE(MakeShown(&second_log, 120, 120, 300, 200, &second));
  auto order = [&] {
    // Topmost first; managed windows come from the manager's list.
    std::vector<WindowHandle> all = ListTopLevelWindows();
    std::vector<WindowHandle> ours;
    for (WindowHandle w : all) {
      if (w == first || w == second || w == owned) ours.push_back(w);
    }
    return ours;
  };
  ASSERT_TRUE(RunUntil([&] { return !order().empty() && order().front() == second; }));
  EXPECT_EQ(GetFocus(), second);

  ASSERT_TRUE(SetForegroundWindow(first));
  EXPECT_EQ(GetFocus(), first);
  ASSERT_TRUE(RunUntil([&] {
    return order() == std::vector<WindowHandle>{owned, first, second} && XFocus() == first &&
           (!UnderWindowManager() || ActiveWindow() == first);
  }));
  // The focus moved with the matching pair of messages.
  EXPECT_EQ(second_log.Last(WM_KILLFOCUS)->wparam, first);
  EXPECT_EQ(first_log.Last(WM_SETFOCUS)->wparam, second);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The seam a UI window talks to, on the window system.
class SeamDelegate : public WindowDelegate {
 public:
  LResult OnWindowMessage(MessageId message, WParam wparam, LParam lparam) override {
    log.push_back({message, wparam, lparam});
    if (message == kMsgPaint && on_paint) on_paint();
    return 0;
  }
  size_t Count(MessageId message) const {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [&](auto& m) { return m.message == message; }));
  }
  std::vector<LoggedMessage> log;
  std::function<void()> on_paint;
};

TEST_F(WindowSystemTest, SeamWindowPaintsPresentsAndKeepsItsIdentity) {
  SeamDelegate owner_delegate, delegate;
  NativeWindowOptions options;
  options.window_class = "QmSeamTestWindow";
  options.title = "seam";
  options.x = 100;
  options.y = 80;
  options.width = 120;
  options.height = 60;
  std::unique_ptr<NativeWindowSeam> owner = CreateX11Window(options, &owner_delegate, 0);
  ASSERT_NE(owner, nullptr);
  options.x = 300;
  std::unique_ptr<NativeWindowSeam> window = CreateX11Window(options, &delegate, owner->handle());
  ASSERT_NE(window, nullptr);
  // Creation happened before the caller held the seam: the delegate heard none of it.
  EXPECT_EQ(delegate.Count(WM_CREATE) + delegate.Count(WM_SIZE), 0u);
  EXPECT_EQ(window->GetOwner(), owner->handle());
  EXPECT_EQ(window->GetWindowRect(), (Rect{300, 80, 420, 140}));
  EXPECT_EQ(window->GetClientRect(), (Rect{0, 0, 120, 60}));
  EXPECT_EQ(window->GetWorkArea(), GetMonitors()[0].work);
  EXPECT_EQ(FindWindowByClass("QmSeamTestWindow"), window->handle());

  std::vector<std::uint32_t> frame(120 * 60, 0xFF00FF00u);  // opaque green
  const PixelView view{reinterpret_cast<const std::uint8_t*>(frame.data()), 120, 60, 120 * 4};
  delegate.on_paint = [&] {
    window->Present(view, window->GetUpdateRect(), 255);
    window->Validate();
  };
  ASSERT_TRUE(BringWindowToFront(window->handle()));
  ASSERT_TRUE(
      RunUntil([&] { return delegate.Count(kMsgPaint) > 0 && Viewable(window->handle()); }));
  delegate.log.clear();
  // Posts to itself come in order, before the paint of the damage made at the same time.
  loop_->PostTask([&] {
    window->Invalidate(Rect{0, 0, 10, 10});
    window->PostToSelf(WM_USER + 1, 1, 0);
    window->PostToSelf(WM_USER + 1, 2, 0);
  });
  ASSERT_TRUE(RunUntil([&] { return delegate.Count(kMsgPaint) == 1; }));
  ASSERT_GE(delegate.log.size(), 3u);
  EXPECT_EQ(delegate.log[0].wparam, 1u);
  EXPECT_EQ(delegate.log[1].wparam, 2u);
  EXPECT_EQ(delegate.log.back().message, kMsgPaint);
  WindowSnapshot shot;
  ASSERT_TRUE(CaptureWindow(window->handle(), &shot));
  EXPECT_TRUE(platform_testing::WritePng(shot, ScreenshotPath("green")));
  EXPECT_EQ(shot.At(5, 5), 0xFF00FF00u);

  window->SetTitle("Seam – title");
  EXPECT_EQ(GetWindowText(window->handle()), "Seam – title");
  window->SetWindowRect(Rect{200, 100, 400, 200});
  EXPECT_EQ(window->GetWindowRect(), (Rect{200, 100, 400, 200}));
  window->SetCursor(CursorKind::kIBeam);
  EXPECT_EQ(GetWindowCursorName(window->handle()), "text");
  EXPECT_FALSE(window->IsMinimized());

  // Blending follows the compositor's selection as it comes and goes (Xvfb has none of its own).
  EXPECT_FALSE(window->IsAlphaBlended());
  {
    platform_testing::CompositorSelection compositor;
    ASSERT_TRUE(compositor.Own());
    EXPECT_TRUE(window->IsAlphaBlended());
  }
  EXPECT_FALSE(window->IsAlphaBlended());

  // The seam going away takes its window with it, and the owner's takes nothing else along.
  const WindowHandle handle = window->handle();
  window.reset();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_TRUE(IsWindow(owner->handle()));
}

// The desktop reads the icon as one CARDINAL array of sizes, each width, height and its
// 0xAARRGGBB pixels; a size whose pixels do not fit it must not shift every size after it.
TEST_F(WindowSystemTest, WindowIconHoldsEverySizeInOneProperty) {
  Recorder recorder;
  const WindowHandle window = Make(&recorder, 10, 10, 100, 100, WS_POPUP);
  ASSERT_NE(window, 0u);
  auto square = [](int size, std::uint32_t pixel) {
    return IconPixmap{size, size, std::vector<std::uint32_t>(std::size_t(size) * size, pixel)};
  };
  std::vector<IconPixmap> icons = {square(16, 0xFFE8A33Du), square(32, 0x80102030u),
                                   IconPixmap{8, 8, std::vector<std::uint32_t>(10, 1)},
                                   square(48, 0x00FFFFFFu)};
  icons[1].pixels.back() = 0xFF000001u;
  ASSERT_TRUE(SetWindowIcon(window, icons));

  auto read = [&](std::vector<unsigned long>* values) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    values->clear();
    if (XGetWindowProperty(Display_(), window, XInternAtom(Display_(), "_NET_WM_ICON", False), 0,
                           1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success) {
      return false;
    }
    if (data) {
      // Xlib hands format-32 items over as C longs, sign-extended: the value is the low 32 bits.
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) values->push_back(longs[i] & 0xFFFFFFFFu);
      XFree(data);
    }
    return type == None || (type == XA_CARDINAL && format == 32);
  };
  std::vector<unsigned long> values;
  ASSERT_TRUE(read(&values));
  std::vector<std::pair<unsigned long, unsigned long>> sizes;
  for (std::size_t at = 0; at + 2 <= values.size(); at += 2 + values[at] * values[at + 1]) {
    sizes.emplace_back(values[at], values[at + 1]);
  }
  const std::vector<std::pair<unsigned long, unsigned long>> expected = {
      {16, 16}, {32, 32}, {48, 48}};
  EXPECT_EQ(sizes, expected);
  ASSERT_EQ(values.size(), 3 * 2 + 16 * 16 + 32 * 32 + 48 * 48u);
  EXPECT_EQ(values[2], 0xFFE8A33Du);
  EXPECT_EQ(values[2 + 16 * 16 + 2], 0x80102030u);
  EXPECT_EQ(values[2 + 16 * 16 + 2 + 32 * 32 - 1], 0xFF000001u);
  EXPECT_EQ(values.back(), 0x00FFFFFFu);

  // Nothing valid changes nothing; an empty list removes the icon; a foreign window is refused.
  EXPECT_FALSE(SetWindowIcon(window, {IconPixmap{0, 0, {}}}));
  ASSERT_TRUE(read(&values));
  EXPECT_EQ(values.size(), 3 * 2 + 16 * 16 + 32 * 32 + 48 * 48u);
  EXPECT_TRUE(SetWindowIcon(window, {}));
  ASSERT_TRUE(read(&values));
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(SetWindowIcon(DefaultRootWindow(Display_()), icons));
}

// What task bars read of each window: owned windows stand behind an owner the task bar lists,
// tool windows stay out of task bar and pager, and every managed window carries the application's
// icon from its creation.
TEST_F(WindowSystemTest, TaskBarsListOwnersWithTheApplicationsIconAndNotTheirOwnedWindows) {
  SetApplicationIcon({IconPixmap{2, 2, std::vector<std::uint32_t>(4, 0xFFE8A33Du)}});
  auto states = [&](WindowHandle window) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Display_(), window, XInternAtom(Display_(), "_NET_WM_STATE", False), 0,
                           64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(Display_(), atoms[i]);
        if (name && std::string(name).find("SKIP") != std::string::npos) names.push_back(name);
        if (name) XFree(name);
      }
      XFree(data);
    }
    return names;
  };
  auto has_icon = [&](WindowHandle window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(Display_(), window, XInternAtom(Display_(), "_NET_WM_ICON", False), 0, 64,
                       False, XA_CARDINAL, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return count == 2 + 4;
  };
  Recorder owner_log;
  Recorder hidden_log;
  WindowHandle owner = 0;
  ASSERT_TRUE(MakeShown(&owner_log, 10, 10, 300, 200, &owner));
  const WindowHandle hidden_owner = Make(&hidden_log, 400, 10, 100, 100, WS_POPUP);
  struct Case {
    const char* what;
    WindowHandle owner;
    std::uint32_t ex_style;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"dialog of a listed owner", owner, 0, {"_NET_WM_STATE_SKIP_TASKBAR"}},
      {"dialog of a hidden owner", hidden_owner, 0, {}},
      {"window of its own", 0, 0, {}},
      {"tool window",
       owner,
       WS_EX_TOOLWINDOW,
       {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}},
  };
  Recorder logs[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    WindowHandle window = 0;
    ASSERT_TRUE(MakeShown(&logs[i], 40, 40, 120, 80, &window, c.ex_style, kClass, c.owner));
    EXPECT_EQ(states(window), c.expected);
    EXPECT_TRUE(has_icon(window));
  }
  EXPECT_TRUE(states(owner).empty());
  EXPECT_TRUE(has_icon(owner));
  SetApplicationIcon({});
}

}  // namespace
}  // namespace platform
