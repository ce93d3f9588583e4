// ui::Window and ui::WindowImplBase on a live X server: pixels on the window drawable, the window
// list, input through XTest, closing, hit testing and caption drags, failure ownership. Screenshots
// go to build/test-output/qm_ui_window (qm_ui_window_openbox under the window manager).

#include <X11/keysym.h>

#include "testing/resident_pages.h"
#include "ui/core/tests/live_window_fixture.h"
#include "ui/core/tooltip_window.h"

namespace ui::test {
namespace {

using platform_testing::ScreenOf;
using platform_testing::WindowSnapshot;
using platform_testing::XTestInput;
using testing_support::Residency;
using testing_support::ResidentPages;

// 200 x 100 red, no shadow, one button at (20, 20)-(80, 50) and one covering the top-left.
constexpr const wchar_t* kRedSkin =
    LR"(<Window shadowattached="false" size="200,100">
  <Box bkcolor="red">
    <TestButton name="corner" margin="0,0,0,0" width="15" height="15" bkcolor="blue"/>
    <TestButton name="ok" margin="20,20,0,0" width="60" height="30" bkcolor="green"/>
  </Box>
</Window>)";

constexpr const wchar_t* kShadowSkin = LR"(<Window size="200,100"><Box bkcolor="red"/></Window>)";

// Part of the close delay: the window is still there, fading.
constexpr int kCloseDelayBeforeMs = 200;
// About half of the window's fade (250 ms).
constexpr int kFadeMidwayMs = 125;

TEST_F(LiveWindowTest, PaintsTheSkinOntoTheDrawableAfterTheFade) {
  ASSERT_TRUE(OwnCompositorSelection());
  SuiteWindow::Record& plain = NewRecord();
  SuiteWindow::Record& shadowed = NewRecord();
  SuiteWindow* window = Make(kRedSkin, &plain);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  WindowSnapshot shot = Shot(window->GetHWND(), "red_no_shadow");
  ASSERT_EQ(shot.width, 200);
  EXPECT_EQ(shot.At(10 + 100, 70), 0xFFFF0000u);  // the panel, right of the buttons
  EXPECT_EQ(shot.At(190, 90), 0xFFFF0000u);

  SuiteWindow* withShadow = Make(kShadowSkin, &shadowed, 400, 100);
  ASSERT_NE(withShadow, nullptr);
  ASSERT_TRUE(ShowFadedIn(withShadow));
  shot = Shot(withShadow->GetHWND(), "red_with_shadow");
  ASSERT_EQ(shot.width, 200 + 2 * Window::kShadowPadding);
  EXPECT_LT(WindowSnapshot::Alpha(shot.At(2, 2)), 255);
  EXPECT_EQ(shot.At(Window::kShadowPadding + 50, Window::kShadowPadding + 50), 0xFFFF0000u);

  // The window alpha is multiplied into every pixel while presenting.
  withShadow->OnFadeStep(128);
  ASSERT_TRUE(RunUntil([&] {
    platform::Rect update;
    return !platform::GetUpdateRect(withShadow->GetHWND(), &update);
  }));
  shot = Shot(withShadow->GetHWND(), "red_half_alpha");
  ASSERT_GT(shot.width, 0);
  const int alpha = WindowSnapshot::Alpha(shot.At(Window::kShadowPadding + 50, 50));
  EXPECT_NEAR(alpha, 128, 1);
}

// Without a compositor the server shows a translucent pixel darkened, not blended: the shadow
// margin would be a dark frame and a fade would pass through black. Such a window has no margin
// and no fades; with one, both stay. The close delay is the same either way.
TEST_F(LiveWindowTest, ShadowAndFadesOnlyWhereACompositorBlends) {
  struct Case {
    bool compositor;
    int width;
    bool fadesIn;
  } cases[] = {
      {false, 200, false},
      {true, 200 + 2 * Window::kShadowPadding, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compositor ? "compositor" : "no compositor");
    if (c.compositor) {
      ASSERT_TRUE(OwnCompositorSelection());
    }
    SuiteWindow::Record& record = NewRecord();
    SuiteWindow* window = Make(kShadowSkin, &record);
    ASSERT_NE(window, nullptr);
    const platform::WindowHandle handle = window->GetHWND();
    EXPECT_EQ(window->IsShadowAttached(), c.compositor);
    platform::Rect rect;
    ASSERT_TRUE(platform::GetWindowRect(handle, &rect));
    EXPECT_EQ(rect.width(), c.width);

    // Shown and painted, the clock not moved: only a blended window is still at the fade's start.
    window->ShowWindow(true, true);
    ASSERT_TRUE(RunUntil([&] {
      platform::Rect update;
      return Viewable(handle) && window->GetRoot() && !window->GetRoot()->NeedsArrange() &&
             !platform::GetUpdateRect(handle, &update);
    }));
    EXPECT_EQ(window->GetWindowAlpha() == 255, !c.fadesIn);
    ASSERT_TRUE(ShowFadedIn(window));
    const std::string name = c.compositor ? "shadow_with_compositor" : "shadow_without_compositor";
    WindowSnapshot shot = Shot(handle, name, true);
    ASSERT_EQ(shot.width, c.width);
    if (c.compositor) {
      EXPECT_LT(WindowSnapshot::Alpha(shot.At(2, 2)), 255);  // the shadow
    } else {
      EXPECT_EQ(shot.At(2, 2), 0xFFFF0000u);  // the root, not a dark margin
    }

    // Closing: a blended window fades out; the other keeps its picture. WM_CLOSE comes after the
    // delay in both. Midway through the fade the drawable holds what bare X shows: the blended
    // window's pixels darkened by its alpha, the other's root as it was.
    window->Close(0);
    Advance(kFadeMidwayMs);
    Settle();
    const WindowSnapshot midway = Shot(handle, "fade_out_midway_" + name, true);
    const std::uint32_t centre = midway.At(c.width / 2, 50);
    if (c.compositor) {
      EXPECT_GT(window->GetWindowAlpha(), 0);
      EXPECT_LT(window->GetWindowAlpha(), 255);
      EXPECT_LT(WindowSnapshot::Red(centre), 255);
    } else {
      EXPECT_EQ(window->GetWindowAlpha(), 255);
      EXPECT_EQ(centre, 0xFFFF0000u);
      EXPECT_EQ(midway.At(2, 2), 0xFFFF0000u);
    }
    Advance(kCloseDelayBeforeMs - kFadeMidwayMs);
    Settle();
    EXPECT_EQ(record.closeMessages, 0);
    EXPECT_EQ(window->GetWindowAlpha() == 255, !c.fadesIn);
    Advance(Window::kCloseDelayMs - kCloseDelayBeforeMs + 20);
    ASSERT_TRUE(RunUntil([&] { return record.destroyed == 1; }));
    EXPECT_EQ(record.closeMessages, 1);
  }
}

TEST_F(LiveWindowTest, TheLastWindowOfTheListHearsItBecameTheTop) {
  SuiteWindow::Record& a = NewRecord();
  SuiteWindow::Record& b = NewRecord();
  SuiteWindow* first = Make(kShadowSkin, &a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(a.becameTop, 1);
  SuiteWindow* second = Make(kShadowSkin, &b, 400, 100);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(b.becameTop, 1);
  EXPECT_EQ(a.becameTop, 1);

  platform::DestroyWindow(second->GetHWND());
  EXPECT_EQ(b.destroyed, 1);
  EXPECT_EQ(a.becameTop, 2);
  platform::DestroyWindow(first->GetHWND());
  EXPECT_EQ(a.destroyed, 1);
  EXPECT_EQ(a.becameTop, 2);  // the last one leaves without telling anyone
  EXPECT_TRUE(GlobalManager::windows().empty());
}

TEST_F(LiveWindowTest, ANullRootIsRefusedAndTheOldTreeLivesUntilThePendingDelete) {
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kRedSkin, &record);
  ASSERT_NE(window, nullptr);
  const std::weak_ptr<base::WeakFlag> oldRoot = window->GetRoot()->GetWeakFlag();
  EXPECT_FALSE(window->SetRoot(nullptr));
  EXPECT_FALSE(oldRoot.expired());
  ASSERT_TRUE(RunUntil([&] { return oldRoot.expired(); }));
}

// 640 x 420 on a background image of rows that darken downwards (large enough for its pixels
// to go back at rest), one green button at (20, 20)-(80, 50).
constexpr const wchar_t* kRestSkin =
    LR"(<Window shadowattached="false" size="640,420">
  <Box bkimage="file='public/rest_rows.png'">
    <TestButton name="ok" margin="20,20,0,0" width="60" height="30" bkcolor="green"/>
  </Box>
</Window>)";
constexpr const wchar_t* kRestImage = L"public/rest_rows.png";

// At rest the window's pixels are on the server alone: its back buffer, the thread's present
// segment and the decoded background hand their pages back. A window painting now and then
// keeps them. A change afterwards is painted whole, over the background decoded again, and the
// rest of the window keeps what it showed.
TEST_F(LiveWindowTest, AtRestTheWindowHandsBackItsPixelsAndStillPaintsAChangeWhole) {
  {
    std::unique_ptr<IRenderContext> rows = GlobalManager::GetRenderFactory()->CreateRenderContext();
    ASSERT_TRUE(rows->Resize(640, 420));
    for (int y = 0; y < 420; ++y) {
      const auto level = static_cast<UiColor>(255 - y * 255 / 419);
      rows->DrawColor({0, y, 640, y + 1}, 0xFF000000u | (level << 16) | 0x40u, 255);
    }
    ASSERT_TRUE(WritePng(*rows, "resources/themes/default/public/rest_rows.png"));
  }
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kRestSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::WindowHandle handle = window->GetHWND();
  auto paintDone = [&] {
    platform::Rect update;
    return !platform::GetUpdateRect(handle, &update);
  };
  Control* ok = window->FindControlByName(L"ok");
  ASSERT_NE(ok, nullptr);
  const std::shared_ptr<ImageInfo> background =
      GlobalManager::FindImage(window->GetRoot()->ResolveImagePath(kRestImage));
  ASSERT_NE(background, nullptr);
  IRenderContext* rc = window->GetRenderContext();
  ASSERT_NE(rc, nullptr);
  const std::uint8_t* bits = rc->GetBits();
  const size_t bytes = static_cast<size_t>(rc->GetWidth()) * rc->GetHeight() * 4;
  const WindowSnapshot before = Shot(handle, "rest_before");
  const std::uint64_t releases = platform::GetPresentStats().shared_memory_releases;
  const bool throughSegment = platform::GetPresentStats().shared_memory_presents > 0;

  for (int i = 0; i < 4; ++i) {
    ok->Invalidate();
    ASSERT_TRUE(RunUntil(paintDone));
    Advance(PaintRest::kPixelsRestMs * 2 / 3);
  }
  Residency kept = ResidentPages(bits, bytes);
  ASSERT_GT(kept.pages, 100u);
  EXPECT_EQ(kept.resident, kept.pages) << "a window that keeps painting keeps its pages";
  EXPECT_EQ(platform::GetPresentStats().shared_memory_releases, releases);
  EXPECT_FALSE(background->PixelsReleased());

  // The pixels go after a rest period; the background, whose next paint costs a decode, only
  // after the longer one.
  Advance(PaintRest::kPixelsRestMs * 2 + 32);
  EXPECT_EQ(ResidentPages(bits, bytes).resident, 0u);
  if (throughSegment) {
    EXPECT_EQ(platform::GetPresentStats().shared_memory_releases, releases + 1);
  }
  EXPECT_FALSE(background->PixelsReleased());
  Advance(PaintRest::kImagesRestMs);
  EXPECT_TRUE(background->PixelsReleased());
  EXPECT_EQ(Shot(handle, "rest_at_rest").pixels, before.pixels);

  // The button loses its colour: what shows there is the background, as in the rest of its rows.
  const UiRect changed = ok->GetPos(true);
  ok->SetBkColor(L"");
  ASSERT_TRUE(RunUntil(paintDone));
  EXPECT_FALSE(background->PixelsReleased());
  EXPECT_EQ(rc->GetBits(), bits) << "the surface stays; only its pages went";
  const WindowSnapshot after = Shot(handle, "rest_then_a_change");
  ASSERT_EQ(after.width, before.width);
  constexpr int kRowSample = 600;  // right of everything, the background alone
  size_t wrong = 0;
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      const bool inside =
          x >= changed.left && x < changed.right && y >= changed.top && y < changed.bottom;
      wrong += after.At(x, y) != before.At(inside ? kRowSample : x, y);
    }
  }
  EXPECT_EQ(wrong, 0u) << "the change at " << changed.left << "," << changed.top;
  EXPECT_NE(before.At(changed.left, changed.top), before.At(kRowSample, changed.top));
  EXPECT_LT(ResidentPages(bits, bytes).resident, kept.pages / 2)
      << "only the change's rows come back";
}

TEST_F(LiveWindowTest, MouseInputReachesTheControlUnderIt) {
  ASSERT_TRUE(XTestInput::Available());
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kRedSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::WindowHandle handle = window->GetHWND();
  const platform::Point ok = ScreenOf(handle, 50, 35);

  // A click: one Click.
  XTestInput::ClickAt(ok.x, ok.y);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::Click, L"ok") == 1; }));
  Shot(handle, "after_click");

  // Press, leave, release: the moves and the release still go to the pressed control; no Click.
  // (Ten pixels from the click, so that the press is no double click.)
  EventLog().clear();
  XTestInput::MoveTo(ok.x + 10, ok.y);
  XTestInput::Press(1);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::ButtonDown, L"ok") == 1; }));
  const platform::Point outside = ScreenOf(handle, 150, 80);
  XTestInput::MoveTo(outside.x, outside.y);
  XTestInput::Release(1);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::ButtonUp, L"ok") == 1; }));
  Settle();
  EXPECT_EQ(CountEvents(EventType::Click), 0u);
  EXPECT_GE(CountEvents(EventType::MouseMove, L"ok"), 1u);

  // Right click: RButtonDown, RButtonUp and InternalMenu, all to the same control.
  EventLog().clear();
  XTestInput::ClickAt(ok.x, ok.y, 3);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::InternalMenu) == 1; }));
  std::vector<EventType> sequence;
  for (const LoggedEvent& e : EventLog()) {
    if (e.type == EventType::RButtonDown || e.type == EventType::RButtonUp ||
        e.type == EventType::InternalMenu) {
      EXPECT_EQ(e.control, L"ok");
      sequence.push_back(e.type);
    }
  }
  EXPECT_EQ(sequence, (std::vector<EventType>{EventType::RButtonDown, EventType::RButtonUp,
                                              EventType::InternalMenu}));
  EXPECT_EQ(window->GetPressedControl(), nullptr);

  // The wheel: the delta in wParam and the point (0, 0), not the mouse position.
  EventLog().clear();
  XTestInput::MoveTo(ok.x, ok.y);
  XTestInput::Click(4);
  XTestInput::Click(5);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::ScrollWheel, L"ok") == 2; }));
  std::vector<std::intptr_t> deltas;
  for (const LoggedEvent& e : EventLog()) {
    if (e.type != EventType::ScrollWheel) continue;
    deltas.push_back(static_cast<std::intptr_t>(e.wParam));
    EXPECT_EQ(e.point.x, 0);
    EXPECT_EQ(e.point.y, 0);
  }
  EXPECT_EQ(deltas, (std::vector<std::intptr_t>{platform::WHEEL_DELTA, -platform::WHEEL_DELTA}));
}

constexpr const wchar_t* kCloseSkin =
    LR"(<Window shadowattached="false" size="200,100">
  <Box bkcolor="red"><TestButton name="closebtn" margin="150,10,0,0" width="40" height="30"/></Box>
</Window>)";

TEST_F(LiveWindowTest, TheCloseButtonFadesOutThenClosesOnceAfterTheDelay) {
  ASSERT_TRUE(OwnCompositorSelection());
  SuiteWindow::Record& other = NewRecord();
  SuiteWindow::Record& closing = NewRecord();
  SuiteWindow* below = Make(kShadowSkin, &other, 400, 100);
  ASSERT_NE(below, nullptr);
  SuiteWindow* window = Make(kCloseSkin, &closing);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::Point button = ScreenOf(window->GetHWND(), 170, 25);
  XTestInput::ClickAt(button.x, button.y);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::Click, L"closebtn") == 1; }));
  window->Close(0);  // a second request changes nothing
  Advance(kCloseDelayBeforeMs);
  Settle();
  EXPECT_EQ(closing.closeMessages, 0);
  EXPECT_LT(window->GetWindowAlpha(), 255);  // fading out
  const int becameTopBefore = other.becameTop;
  Advance(Window::kCloseDelayMs - kCloseDelayBeforeMs + 20);
  ASSERT_TRUE(RunUntil([&] { return closing.destroyed == 1; }));
  Settle();
  Advance(400);
  Settle();
  EXPECT_EQ(closing.closeMessages, 1);
  EXPECT_EQ(closing.destroyed, 1);
  EXPECT_EQ(other.becameTop, becameTopBefore + 1);
}

TEST_F(LiveWindowTest, OnlyAPlainButtonNamedCloseClosesTheWindow) {
  constexpr const wchar_t* kKeeperSkin =
      LR"(<Window shadowattached="false" size="200,100">
  <Box bkcolor="red"><TestKeeper name="closebtn" margin="150,10,0,0" width="40" height="30"/></Box>
</Window>)";
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kKeeperSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::Point keeper = ScreenOf(window->GetHWND(), 170, 25);
  XTestInput::ClickAt(keeper.x, keeper.y);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::Click, L"closebtn") == 1; }));
  Advance(Window::kCloseDelayMs + 20);
  Settle();
  EXPECT_EQ(record.closeMessages, 0);
  EXPECT_EQ(record.destroyed, 0);
  EXPECT_EQ(window->GetWindowAlpha(), 255) << "no fade-out began";
}

TEST_F(LiveWindowTest, ClosingWithTheButtonHeldOnTheTopLeftControlGivesNoClick) {
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kRedSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::Point corner = ScreenOf(window->GetHWND(), 5, 5);
  XTestInput::MoveTo(corner.x, corner.y);
  XTestInput::Press(1);
  ASSERT_TRUE(RunUntil([] { return CountEvents(EventType::ButtonDown, L"corner") == 1; }));
  window->Close(0);
  Advance(Window::kCloseDelayMs + 20);
  ASSERT_TRUE(RunUntil([&] { return record.destroyed == 1; }));
  XTestInput::Release(1);
  Settle();
  EXPECT_EQ(CountEvents(EventType::ButtonUp, L"corner"), 1u);
  EXPECT_EQ(CountEvents(EventType::Click), 0u);
}

// Shadow 14, size box 4, caption band 30 high below the shadow with a label and a button in it.
constexpr const wchar_t* kFrameSkin =
    LR"(<Window size="300,200" sizebox="4,4,4,4" caption="0,0,0,30">
  <Box bkcolor="red">
    <Control name="title" margin="0,0,0,0" width="200" height="30" bkcolor="green"/>
    <TestButton name="minbtn" margin="250,0,0,0" width="30" height="30" bkcolor="blue"/>
  </Box>
</Window>)";

TEST_F(LiveWindowTest, HitTestGivesCornersEdgesCaptionAndClient) {
  ASSERT_TRUE(OwnCompositorSelection());
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kFrameSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::WindowHandle handle = window->GetHWND();
  constexpr int p = Window::kShadowPadding;
  const int right = p + 300;
  const int bottom = p + 200;
  struct Case {
    int x, y;
    platform::LResult hit;
  } cases[] = {
      {2, 2, platform::HTCLIENT},           // the shadow margin
      {p + 1, p + 1, platform::HTTOPLEFT},  // corners before edges
      {right - 1, p + 1, platform::HTTOPRIGHT},
      {p + 1, bottom - 1, platform::HTBOTTOMLEFT},
      {right - 1, bottom - 1, platform::HTBOTTOMRIGHT},
      {p + 100, p + 1, platform::HTTOP},
      {p + 100, bottom - 1, platform::HTBOTTOM},
      {p + 1, p + 100, platform::HTLEFT},
      {right - 1, p + 100, platform::HTRIGHT},
      {p + 50, p + 15, platform::HTCAPTION},  // the caption label
      {p + 260, p + 15, platform::HTCLIENT},  // a button in the caption
      {p + 100, p + 100, platform::HTCLIENT},
  };
  for (const Case& c : cases) {
    const platform::Point screen = ScreenOf(handle, c.x, c.y);
    EXPECT_EQ(platform::SendWindowMessage(handle, platform::WM_NCHITTEST, 0,
                                          platform::MakePointParam(screen.x, screen.y)),
              c.hit)
        << "at " << c.x << "," << c.y;
  }
  // Maximised: no edges; the caption still drags (the padding is gone, so the band starts at 0).
  // Under a window manager the state flips at the request and the size (which takes the shadow
  // away or back) follows when the manager has done it: wait for both.
  platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_MAXIMIZE, 0);
  ASSERT_TRUE(RunUntil(
      [&] { return platform::IsZoomed(handle) && window->GetShadowCorner() == UiRect{}; }));
  platform::Point edge = ScreenOf(handle, 1, 100);
  EXPECT_EQ(platform::SendWindowMessage(handle, platform::WM_NCHITTEST, 0,
                                        platform::MakePointParam(edge.x, edge.y)),
            platform::HTCLIENT);
  Shot(handle, "maximised");
  platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
  ASSERT_TRUE(RunUntil([&] {
    return !platform::IsZoomed(handle) && window->GetShadowCorner() == (UiRect{p, p, p, p});
  }));
}

TEST_F(LiveWindowTest, ADragOnTheCaptionLabelMovesTheWindowAndOnAButtonDoesNot) {
  ASSERT_TRUE(OwnCompositorSelection());
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kFrameSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::WindowHandle handle = window->GetHWND();
  platform::Rect before;
  ASSERT_TRUE(platform::GetWindowRect(handle, &before));
  constexpr int p = Window::kShadowPadding;

  const platform::Point label = ScreenOf(handle, p + 50, p + 15);
  XTestInput::MoveTo(label.x, label.y);
  XTestInput::Press(1);
  Settle();
  XTestInput::MoveTo(label.x + 25, label.y + 10);
  XTestInput::MoveTo(label.x + 50, label.y + 30);
  Settle();
  XTestInput::Release(1);
  platform::Rect after;
  ASSERT_TRUE(RunUntil([&] {
    platform::GetWindowRect(handle, &after);
    return after.left == before.left + 50 && after.top == before.top + 30;
  })) << after.left
      << "," << after.top;

  // A double click on the caption does not maximise.
  const platform::Point moved = ScreenOf(handle, p + 50, p + 15);
  XTestInput::ClicksAt({{moved.x, moved.y}, {moved.x, moved.y}});
  Settle();
  EXPECT_FALSE(platform::IsZoomed(handle));

  // A drag that starts on the caption's button leaves the window where it is.
  platform::GetWindowRect(handle, &before);
  const platform::Point button = ScreenOf(handle, p + 260, p + 15);
  XTestInput::MoveTo(button.x, button.y);
  XTestInput::Press(1);
  Settle();
  XTestInput::MoveTo(button.x + 40, button.y + 40);
  Settle();
  XTestInput::Release(1);
  Settle();
  platform::GetWindowRect(handle, &after);
  EXPECT_EQ(after, before);
}

TEST_F(LiveWindowTest, ASkinThatCannotBeBuiltLeavesNothingBehind) {
  SuiteWindow::Record& record = NewRecord();
  EXPECT_EQ(Make(L"missing.xml", &record), nullptr);
  // The object is gone (ASan would report a leak or a second deletion) and never joined the list.
  EXPECT_EQ(record.destroyed, 1);
  EXPECT_EQ(record.initWindow, 0);
  EXPECT_TRUE(GlobalManager::windows().empty());
}

TEST_F(LiveWindowTest, AnAutoSizedRootSizesTheWindowBeforeItShows) {
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(
      LR"(<Window shadowattached="false">
  <HBox width="auto" height="auto"><Control width="120" height="40"/>
  <Control width="30" height="60"/></HBox></Window>)",
      &record);
  ASSERT_NE(window, nullptr);
  platform::Rect rect;
  ASSERT_TRUE(platform::GetWindowRect(window->GetHWND(), &rect));
  EXPECT_EQ(rect.width(), 150);
  EXPECT_EQ(rect.height(), 60);
  EXPECT_FALSE(platform::IsWindowVisible(window->GetHWND()));
}

constexpr const wchar_t* kTabSkin =
    LR"(<Window shadowattached="false" size="300,100">
  <HBox bkcolor="red">
    <TestButton name="one" width="80" tooltiptext="the first button"/>
    <TestButton name="two" width="80"/>
    <TestButton name="three" width="80"/>
  </HBox>
</Window>)";

TEST_F(LiveWindowTest, TabAndShiftTabWrapOverTheButtons) {
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kTabSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  ASSERT_TRUE(RunUntil([&] {
    return platform::GetFocus() == window->GetHWND() &&
           platform_testing::HoldsFocusOnServer(window->GetHWND());
  }));
  Control* one = window->FindControlByName(L"one");
  Control* three = window->FindControlByName(L"three");
  one->SetFocus();
  ASSERT_EQ(window->GetFocusedControl(), one);

  const std::vector<std::pair<std::vector<KeySym>, std::wstring>> steps = {
      {{XK_Tab}, L"two"},
      {{XK_Tab}, L"three"},
      {{XK_Tab}, L"one"},                // wraps to the first
      {{XK_Shift_L, XK_Tab}, L"three"},  // and back to the last
      {{XK_Shift_L, XK_Tab}, L"two"},
  };
  for (const auto& step : steps) {
    // Named references, not a structured binding: the lambda below captures `expected`.
    const std::vector<KeySym>& keys = step.first;
    const std::wstring& expected = step.second;
    if (keys.size() == 1) {
      XTestInput::Key(keys[0]);
    } else {
      XTestInput::Chord({keys[0], keys[1]});
    }
    ASSERT_TRUE(RunUntil([&] {
      return window->GetFocusedControl() && window->GetFocusedControl()->GetName() == expected;
    })) << "expected "
        << std::string(expected.begin(), expected.end());
  }

  // While an arrange is pending Tab only repaints.
  three->SetFocus();
  window->MarkNeedsArrange();
  XTestInput::Key(XK_Tab);
  Settle();
  EXPECT_EQ(window->GetFocusedControl(), three);
}

TEST_F(LiveWindowTest, HoverShowsTheTooltipAndLeavingHidesIt) {
  SuiteWindow::Record& record = NewRecord();
  SuiteWindow* window = Make(kTabSkin, &record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowFadedIn(window));
  const platform::Point one = ScreenOf(window->GetHWND(), 40, 50);
  XTestInput::MoveTo(one.x - 2, one.y);
  XTestInput::MoveTo(one.x, one.y);
  ASSERT_TRUE(RunUntil([&] { return window->tooltip() && window->tooltip()->IsShown(); }));
  EXPECT_EQ(window->tooltip()->text(), L"the first button");
  ASSERT_TRUE(platform::IsWindowVisible(window->tooltip()->handle()));
  Shot(window->tooltip()->handle(), "tooltip");

  XTestInput::MoveTo(one.x + 400, one.y + 300);
  ASSERT_TRUE(RunUntil([&] { return !window->tooltip()->IsShown(); }));
  EXPECT_EQ(window->GetHoverControl(), nullptr);
  EXPECT_EQ(CountEvents(EventType::MouseEnter, L"one"), CountEvents(EventType::MouseLeave, L"one"));
  EXPECT_GE(CountEvents(EventType::MouseLeave, L"one"), 1u);
}

constexpr const wchar_t* kMaxSkin =
    LR"(<Window shadowattached="false" size="200,100">
  <Box bkcolor="red">
    <TestButton name="maxbtn" margin="100,0,0,0" width="30" height="30"/>
    <TestButton name="restorebtn" margin="100,0,0,0" width="30" height="30" visible="false"/>
  </Box>
</Window>)";

constexpr const wchar_t* kMaxOnlySkin =
    LR"(<Window shadowattached="false" size="200,100">
  <Box bkcolor="red"><TestButton name="maxbtn" margin="100,0,0,0" width="30" height="30"/></Box>
</Window>)";

TEST_F(LiveWindowTest, MaxAndRestoreButtonsSwapOnlyWhenBothExist) {
  for (const wchar_t* skin : {kMaxSkin, kMaxOnlySkin}) {
    SuiteWindow::Record& record = NewRecord();
    SuiteWindow* window = Make(skin, &record);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ShowFadedIn(window));
    const platform::WindowHandle handle = window->GetHWND();
    Control* max = window->FindControlByName(L"maxbtn");
    const platform::Point button = ScreenOf(handle, 115, 15);
    XTestInput::ClickAt(button.x, button.y);
    ASSERT_TRUE(RunUntil([&] { return platform::IsZoomed(handle); }));
    Advance(400);
    Control* restore = window->FindControlByName(L"restorebtn");
    EXPECT_EQ(max->IsVisible(), restore == nullptr);
    if (restore) {
      EXPECT_TRUE(restore->IsVisible());
    }
    platform::DestroyWindow(handle);
    EXPECT_EQ(record.destroyed, 1);
  }
}

TEST_F(LiveWindowTest, CentresOnTheOwnerOrInsideTheWorkArea) {
  SuiteWindow::Record& ownerRecord = NewRecord();
  SuiteWindow::Record& childRecord = NewRecord();
  SuiteWindow::Record& loneRecord = NewRecord();
  SuiteWindow* owner = Make(kShadowSkin, &ownerRecord, 300, 200);
  ASSERT_NE(owner, nullptr);
  SuiteWindow* child = Make(kRedSkin, &childRecord, 0, 0, owner->GetHWND());
  ASSERT_NE(child, nullptr);
  child->CenterWindow();
  platform::Rect ownerRect, childRect;
  platform::GetWindowRect(owner->GetHWND(), &ownerRect);
  platform::GetWindowRect(child->GetHWND(), &childRect);
  EXPECT_EQ(childRect.left, (ownerRect.left + ownerRect.right) / 2 - 100);
  EXPECT_EQ(childRect.top, (ownerRect.top + ownerRect.bottom) / 2 - 50);

  // Without an owner: the work area's centre; a window larger than the work area starts at its
  // top-left corner instead of reaching off screen.
  SuiteWindow* lone = Make(LR"(<Window shadowattached="false" size="3000,2000"><Box/></Window>)",
                           &loneRecord, 0, 0);
  ASSERT_NE(lone, nullptr);
  platform::MonitorInfo monitor;
  ASSERT_TRUE(platform::GetMonitorInfoForWindow(lone->GetHWND(), &monitor));
  lone->CenterWindow();
  platform::Rect loneRect;
  platform::GetWindowRect(lone->GetHWND(), &loneRect);
  EXPECT_EQ(loneRect.left, monitor.work.left);
  EXPECT_EQ(loneRect.top, monitor.work.top);
}

}  // namespace
}  // namespace ui::test
