// Free scroll bars: part layout (thumb length, its minimum kept inside the track, no thumb
// without room, range 0 hides), the held-press repeats on a fake clock, thumb drags applied on
// timer ticks, page repeats that stop under the cursor, 64-bit ranges, and the painted parts.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "ui/controls/builtin_controls.h"
#include "ui/controls/scroll_bar.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"
#include "ui/render/timer_manager.h"

namespace ui {
namespace {

constexpr int kThickness = 14;
constexpr int64_t kUsPerMs = 1000;

class ScrollBarTest : public test::UiFixture {
 protected:
  ScrollBarTest() : timers_([this] { return nowUs_; }, [](int64_t) {}) {}

  // A vertical free bar, |length| long and kThickness wide, on the fake timer service, alone in a
  // window of its size.
  ScrollBar* MakeBar(int length, const std::wstring& attributes) {
    auto* root = new VBox;
    auto* bar = new ScrollBar;
    bar->SetTimerManagerForTesting(&timers_);
    bar->ApplyAttributeString(L"width=\"14\" height=\"" + std::to_wstring(length) + L"\" " +
                              attributes);
    root->Add(bar);
    MakeWindow(root, kThickness, length);
    window_->PaintAll();
    return bar;
  }

  void Send(ScrollBar* bar, EventType type, int y) {
    EventArgs args;
    args.type = type;
    args.sender = bar;
    args.mousePoint = {kThickness / 2, y};
    bar->HandleEvent(&args);
  }

  // Advances the fake clock by whole repeat intervals, running the due timers each time.
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      nowUs_ += ScrollBar::kRepeatIntervalMs * kUsPerMs;
      timers_.Poll();
    }
  }

  int64_t nowUs_ = 0;
  TimerManager timers_;
};

TEST_F(ScrollBarTest, PartsAreLaidOutInsideTheBar) {
  struct Case {
    int length;
    const wchar_t* attributes;
    UiRect button1;
    UiRect button2;
    UiRect thumb;
  };
  const Case cases[] = {
      // Track 72, thumb 72 * 100 / 300 = 24 raised to 30; at the end its top is 14 + 42.
      {100, L"range=\"200\" value=\"200\"", {0, 0, 14, 14}, {0, 86, 14, 100}, {0, 56, 14, 86}},
      {100, L"range=\"200\" value=\"0\"", {0, 0, 14, 14}, {0, 86, 14, 100}, {0, 14, 14, 44}},
      // No room for a thumb: each button half the length at most.
      {20, L"range=\"200\"", {0, 0, 14, 10}, {0, 10, 14, 20}, {}},
      // Track 22 is shorter than the minimum 30: the thumb fills the track, no more.
      {50, L"range=\"200\" value=\"200\"", {0, 0, 14, 14}, {0, 36, 14, 50}, {0, 14, 14, 36}},
      {100,
       L"range=\"200\" showbutton1=\"false\"",
       {0, 0, 14, 0},
       {0, 86, 14, 100},
       {0, 0, 14, 30}},
      // A boolean is true only as "true": the bar stays vertical.
      {100, L"hor=\"True\" range=\"200\"", {0, 0, 14, 14}, {0, 86, 14, 100}, {0, 14, 14, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attributes, c.attributes + std::wcslen(c.attributes)));
    ScrollBar* bar = MakeBar(c.length, c.attributes);
    EXPECT_FALSE(bar->IsHorizontal());
    EXPECT_EQ(bar->GetButton1Rect(), c.button1);
    EXPECT_EQ(bar->GetButton2Rect(), c.button2);
    EXPECT_EQ(bar->GetThumbRect(), c.thumb);
  }
  // Horizontal: the same along x, the thickness taken from the height.
  auto* root = new VBox;
  auto* bar = new ScrollBar;
  bar->ApplyAttributeString(
      L"hor=\"true\" width=\"100\" height=\"14\" range=\"200\" value=\"200\"");
  root->Add(bar);
  MakeWindow(root, 100, kThickness);
  window_->PaintAll();
  EXPECT_TRUE(bar->IsHorizontal());
  EXPECT_EQ(bar->GetButton1Rect(), (UiRect{0, 0, 14, 14}));
  EXPECT_EQ(bar->GetThumbRect(), (UiRect{56, 0, 86, 14}));
}

TEST_F(ScrollBarTest, RangeZeroHidesNegativeIsZeroAndThePositionFollows) {
  ScrollBar* bar = MakeBar(100, L"range=\"200\" value=\"150\"");
  bar->SetScrollRange(100);
  EXPECT_EQ(bar->GetScrollPos(), 100);
  bar->SetScrollRange(-5);
  EXPECT_EQ(bar->GetScrollRange(), 0);
  EXPECT_EQ(bar->GetScrollPos(), 0);
  EXPECT_FALSE(bar->IsVisible());
  // Laid out with range 0 the thumb spans the track.
  EXPECT_EQ(bar->GetThumbRect(), (UiRect{0, 14, 14, 86}));
  bar->SetScrollPos(-1);
  EXPECT_EQ(bar->GetScrollPos(), 0);
}

TEST_F(ScrollBarTest, HeldButtonStepsAtThePressThenFromTheSixthTickUntilRelease) {
  ScrollBar* bar = MakeBar(100, L"range=\"1000\" linesize=\"8\"");
  Send(bar, EventType::ButtonDown, 95);
  EXPECT_EQ(bar->GetScrollPos(), 8);
  Tick(ScrollBar::kRepeatDelayTicks);
  EXPECT_EQ(bar->GetScrollPos(), 8);
  Tick();
  EXPECT_EQ(bar->GetScrollPos(), 16);
  Tick();
  EXPECT_EQ(bar->GetScrollPos(), 24);
  Send(bar, EventType::ButtonUp, 95);
  Tick(10);
  EXPECT_EQ(bar->GetScrollPos(), 24);
  // A page press afterwards repeats pages: the released button 2 is not still pushed.
  window_->SetLastMousePos({kThickness / 2, 80});
  Send(bar, EventType::ButtonDown, 80);
  EXPECT_EQ(bar->GetScrollPos(), 124);
  Tick(ScrollBar::kRepeatDelayTicks + 1);
  EXPECT_EQ(bar->GetScrollPos(), 224);
  Send(bar, EventType::ButtonUp, 80);
}

TEST_F(ScrollBarTest, PageRepeatsStopOnceTheThumbIsUnderTheCursor) {
  ScrollBar* bar = MakeBar(100, L"range=\"1000\"");
  window_->SetLastMousePos({kThickness / 2, 50});
  Send(bar, EventType::ButtonDown, 50);
  // One page is the bar's length; the thumb (30 long) moves to 14 + 42 * 100 / 1000 = 18.
  EXPECT_EQ(bar->GetScrollPos(), 100);
  Tick(ScrollBar::kRepeatDelayTicks + 1);
  EXPECT_EQ(bar->GetScrollPos(), 200);
  // The thumb now covers 22..52, the cursor is on it: no more pages.
  Tick(10);
  EXPECT_EQ(bar->GetScrollPos(), 200);
  Send(bar, EventType::ButtonUp, 50);
}

TEST_F(ScrollBarTest, ThumbDragMovesOnTheNextTickAndNeverAgainstTheMouse) {
  // Free length 100 - 30 - 2 * 14 = 42: 21 pixels are half the range.
  ScrollBar* bar = MakeBar(100, L"range=\"200\"");
  Send(bar, EventType::ButtonDown, 20);
  Send(bar, EventType::MouseMove, 41);
  EXPECT_EQ(bar->GetScrollPos(), 0);
  Tick();
  EXPECT_EQ(bar->GetScrollPos(), 100);
  Send(bar, EventType::ButtonUp, 41);
  EXPECT_EQ(bar->GetThumbState(), kControlStateHot);

  // The thumb fills a short track: nothing to drag, the position stays.
  bar = MakeBar(50, L"range=\"200\"");
  Send(bar, EventType::ButtonDown, 20);
  Send(bar, EventType::MouseMove, 30);
  Tick(3);
  EXPECT_EQ(bar->GetScrollPos(), 0);
  Send(bar, EventType::ButtonUp, 30);
}

TEST_F(ScrollBarTest, SixtyFourBitRangesAndABarDestroyedWhilePressed) {
  ScrollBar* bar = MakeBar(100, L"");
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
  bar->SetScrollRange(kHuge);
  bar->SetScrollPos(kHuge);
  EXPECT_EQ(bar->GetThumbRect(), (UiRect{0, 56, 14, 86}));
  // A drag far past the end stays at the end, without overflow.
  Send(bar, EventType::ButtonDown, 60);
  Send(bar, EventType::MouseMove, 1000);
  Tick();
  EXPECT_EQ(bar->GetScrollPos(), kHuge);
  Send(bar, EventType::MouseMove, -1000);
  Tick();
  EXPECT_EQ(bar->GetScrollPos(), 0);

  // Destroyed while held: the repeat timer runs nothing more.
  bar = MakeBar(100, L"range=\"1000\"");
  Send(bar, EventType::ButtonDown, 95);
  window_.reset();
  Tick(10);
  EXPECT_EQ(timers_.PendingCount(), 0u);
}

TEST_F(ScrollBarTest, PaintsButtonsAndThumbFromTheSkin) {
  RegisterBuiltinControls();
  WritePngResource("img/button.png", 4, 4, 0xFF0000FF);
  WritePngResource("img/thumb.png", 4, 4, 0xFFFF0000);
  window_ = std::make_unique<Window>();
  ASSERT_TRUE(window_->CreateHeadless(kThickness, 100));
  window_->SetWindowAttribute(L"shadowattached", L"false");
  SkinBuilder builder;
  Control* root =
      builder
          .Create(
              L"<Window><VBox><ScrollBar name=\"bar\" width=\"14\" height=\"100\" range=\"200\" "
              L"value=\"200\" button1normalimage=\"img/button.png\" "
              L"button2normalimage=\"img/button.png\" "
              L"thumbnormalimage=\"img/thumb.png\"/></VBox></Window>",
              nullptr, window_.get())
          .release();
  ASSERT_NE(root, nullptr);
  window_->SetRoot(root);
  ASSERT_NE(dynamic_cast<ScrollBar*>(window_->FindControlByName(L"bar")), nullptr);
  window_->PaintAll();
  EXPECT_EQ(Pixel(7, 5), 0xFF0000FFu);
  EXPECT_EQ(Pixel(7, 30), 0u);
  EXPECT_EQ(Pixel(7, 70), 0xFFFF0000u);
  EXPECT_EQ(Pixel(7, 95), 0xFF0000FFu);
}

}  // namespace
}  // namespace ui
