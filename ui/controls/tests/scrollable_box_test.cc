// Scrollable boxes: range from content, line, page and limit scrolls, ScrollChange and its mute,
// "holdend", shrinking content, bars that do not float, child offsets, the paint shifted and the
// hit test offset by the scroll position, and an owned bar scrolling its box.

#include <memory>
#include <string>

#include "platform/window_constants.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/scrollable_box.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vlayout.h"
#include "ui/render/timer_manager.h"

namespace ui {
namespace {

constexpr int kViewWidth = 100;
constexpr int kViewHeight = 300;

constexpr int64_t kFrameUs = 16000;
constexpr int kMaxFrames = 1000;

class ScrollableBoxTest : public test::UiFixture {
 protected:
  ScrollableBoxTest() : timers_([this] { return nowUs_; }, [](int64_t) {}) {}

  // A vertically laid-out box with a vertical bar filling a 100 x 300 window, one child per
  // height, coloured red and blue in turn.
  ScrollableBox* MakeBox(std::initializer_list<int> heights, const std::wstring& attributes = L"") {
    auto* box = new ScrollableBox(std::make_unique<VLayout>());
    box->SetTimerManagerForTesting(&timers_);
    box->ApplyAttributeString(L"vscrollbar=\"true\" " + attributes);
    bool red = true;
    for (int height : heights) {
      auto* child = new Control;
      child->ApplyAttributeString(L"height=\"" + std::to_wstring(height) + L"\" bkcolor=\"" +
                                  (red ? L"red" : L"blue") + L"\"");
      red = !red;
      box->Add(child);
    }
    Control* last = box->GetItemAt(box->GetCount() - 1);
    if (!lastChildImage_.empty()) last->SetAttribute(L"bkimage", lastChildImage_);
    box->AttachEventHandler(EventType::ScrollChange, [this](EventArgs*) {
      ++scrollChanges_;
      return true;
    });
    MakeWindow(box, kViewWidth, kViewHeight);
    // Loaded before the first paint, as a box's children may be.
    if (!lastChildImage_.empty()) {
      last->LoadImages();
      lastChildLoadedBeforePaint_ = last->GetBackgroundImage().image != nullptr;
    }
    window_->PaintAll();
    return box;
  }

  // Advances the fake clock frame by frame; true when every timer has run out.
  bool RunTimers(int frames = kMaxFrames) {
    for (int i = 0; i < frames && timers_.PendingCount() > 0; ++i) {
      nowUs_ += kFrameUs;
      timers_.Poll();
    }
    return timers_.PendingCount() == 0;
  }

  void Send(ScrollableBox* box, EventType type, std::intptr_t wParam, int y = 0) {
    EventArgs args;
    args.type = type;
    args.sender = box;
    args.wParam = static_cast<std::uintptr_t>(wParam);
    args.mousePoint = {kViewWidth / 2, y};
    box->HandleEvent(&args);
  }

  std::wstring lastChildImage_;
  bool lastChildLoadedBeforePaint_ = false;
  int scrollChanges_ = 0;
  int64_t nowUs_ = 0;
  TimerManager timers_;
};

TEST_F(ScrollableBoxTest, RangeLinesPagesAndLimits) {
  ScrollableBox* box = MakeBox({1000});
  EXPECT_EQ(box->GetScrollRange().y, 700);
  box->SetScrollPosY(690);
  box->LineDown(-1, false);
  EXPECT_EQ(box->GetScrollPos().y, 700);
  box->LineDown(-1, false);
  EXPECT_EQ(box->GetScrollPos().y, 700);
  box->PageUp();
  EXPECT_EQ(box->GetScrollPos().y, 400);
  box->ScrollUpBy(500);
  EXPECT_EQ(box->GetScrollPos().y, 0);
  const int changes = scrollChanges_;
  box->LineUp(-1, false);
  EXPECT_EQ(box->GetScrollPos().y, 0);
  EXPECT_EQ(scrollChanges_, changes);
  box->ScrollToBottom();
  EXPECT_EQ(box->GetScrollPos().y, 700);
}

TEST_F(ScrollableBoxTest, MutedScrollsRaiseNothingUntilALineScrollEnds) {
  ScrollableBox* box = MakeBox({1000});
  box->SetScrollPosY(10);
  EXPECT_EQ(scrollChanges_, 1);
  box->scrollChangeMuted = true;
  box->SetScrollPosY(20);
  box->LineDown(-1, true);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetScrollPos().y, 50);
  EXPECT_EQ(scrollChanges_, 1);
  EXPECT_FALSE(box->scrollChangeMuted);
  struct Case {
    const char* what;
    int from;
  };
  // At the range a line scroll starts nothing; near it the animation is stopped by the limit.
  // Either way it ends, and so does the mute.
  for (const Case& c : {Case{"at the range", 700}, Case{"stopped at the range", 690}}) {
    SCOPED_TRACE(c.what);
    box->SetScrollPosY(c.from);
    box->scrollChangeMuted = true;
    box->LineDown(-1, true);
    ASSERT_TRUE(RunTimers());
    EXPECT_EQ(box->GetScrollPos().y, 700);
    EXPECT_FALSE(box->scrollChangeMuted);
  }
}

TEST_F(ScrollableBoxTest, AnimatedLineScrollsAddUpOrTurnFromWhereTheyAre) {
  ScrollableBox* box = MakeBox({1000});
  for (int i = 0; i < 3; ++i) box->LineDown(-1, true);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetScrollPos().y, 3 * ScrollableBox::kDefaultScrollUnit);

  box->SetScrollPosY(300);
  box->LineDown(-1, true);
  RunTimers(3);
  const int reached = box->GetScrollPos().y;
  ASSERT_GT(reached, 300);
  ASSERT_LT(reached, 330);
  box->LineUp(-1, true);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetScrollPos().y, reached - ScrollableBox::kDefaultScrollUnit);
}

TEST_F(ScrollableBoxTest, HoldEndKeepsTheEndAndShrinkingContentHidesTheBar) {
  ScrollableBox* box = MakeBox({1000}, L"holdend=\"true\"");
  box->ScrollToBottom();
  auto* more = new Control;
  more->SetAttribute(L"height", L"100");
  box->Add(more);
  window_->PaintAll();
  EXPECT_EQ(box->GetScrollRange().y, 800);
  EXPECT_EQ(box->GetScrollPos().y, 800);
  // Scrolled elsewhere, the position stays.
  box->SetScrollPosY(100);
  box->GetItemAt(0)->SetAttribute(L"height", L"1100");
  window_->PaintAll();
  EXPECT_EQ(box->GetScrollPos().y, 100);
  // Content that fits: no range, position 0, the bar hidden.
  box->GetItemAt(0)->SetAttribute(L"height", L"100");
  window_->PaintAll();
  EXPECT_EQ(box->GetScrollRange().y, 0);
  EXPECT_EQ(box->GetScrollPos().y, 0);
  EXPECT_FALSE(box->GetVScrollBar()->IsVisible());
}

TEST_F(ScrollableBoxTest, ChildOffsetsAndBarsThatDoNotFloat) {
  ScrollableBox* box = MakeBox({100, 200, 50}, L"childmargin=\"22\"");
  EXPECT_EQ(box->childOffsets, (std::vector<int>{0, 122, 344}));
  EXPECT_EQ(box->GetItemAt(0)->GetPos().Width(), kViewWidth);
  box = MakeBox({1000}, L"scrollbarfloat=\"false\"");
  EXPECT_EQ(box->GetItemAt(0)->GetPos().Width(),
            kViewWidth - box->GetVScrollBar()->GetFixedWidth());
}

TEST_F(ScrollableBoxTest, PaintAndHitTestFollowTheScrollPosition) {
  ScrollableBox* box = MakeBox({150, 850});
  auto* floating = new Control;
  floating->ApplyAttributeString(L"float=\"true\" width=\"10\" height=\"10\" margin=\"80,0,0,0\"");
  box->Add(floating);
  window_->PaintAll();
  box->SetScrollPosY(100);
  window_->PaintAll();
  EXPECT_EQ(Pixel(40, 20), 0xFFFF0000u);  // content y 120: the first child
  EXPECT_EQ(Pixel(40, 60), 0xFF0000FFu);  // content y 160: the second
  EXPECT_EQ(window_->FindControlAt({40, 20}), box->GetItemAt(0));
  EXPECT_EQ(window_->FindControlAt({40, 60}), box->GetItemAt(1));
  // A floating child does not scroll.
  EXPECT_EQ(window_->FindControlAt({85, 5}), floating);
}

TEST_F(ScrollableBoxTest, AnimatedScrollToBottomSlidesTheContentIntoPlace) {
  ScrollableBox* box = MakeBox({1000});
  box->ScrollToBottom(false, true);
  EXPECT_EQ(box->GetScrollPos().y, 700);
  // The content starts where it was and slides up.
  EXPECT_LE(box->GetRenderOffset().y, -600);
  RunTimers(5);
  EXPECT_LT(box->GetRenderOffset().y, 0);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetRenderOffset().y, 0);
}

TEST_F(ScrollableBoxTest, WheelAndPointerDragScroll) {
  constexpr int kNotch = 120;
  ScrollableBox* box = MakeBox({1000});
  Send(box, EventType::ScrollWheel, -kNotch);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetScrollPos().y, kNotch);
  Send(box, EventType::ScrollWheel, kNotch);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetScrollPos().y, 0);
  box->SetWheelScrollEnabled(false);
  Send(box, EventType::ScrollWheel, -kNotch);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetScrollPos().y, 0);
  // The content follows the finger: moving it up 50 pixels scrolls down 50.
  Send(box, EventType::PointerDown, 0, 200);
  Send(box, EventType::PointerMove, 0, 150);
  Send(box, EventType::PointerUp, 0, 150);
  EXPECT_EQ(box->GetScrollPos().y, 50);
}

TEST_F(ScrollableBoxTest, KeysPageLineAndJumpWhileKeyboardEnabled) {
  ScrollableBox* box = MakeBox({1000});  // range 700, page 300, unit 30
  auto key = [&](int code) {
    EventArgs args;
    args.type = EventType::KeyDown;
    args.sender = box;
    args.keyChar = static_cast<char16_t>(code);
    box->HandleEvent(&args);
    RunTimers();
    return box->GetScrollPos().y;
  };
  EXPECT_EQ(key(platform::VK_NEXT), 300);
  EXPECT_EQ(key(platform::VK_DOWN), 330);
  EXPECT_EQ(key(platform::VK_UP), 300);
  EXPECT_EQ(key(platform::VK_PRIOR), 0);
  EXPECT_EQ(key(platform::VK_END), 700);
  EXPECT_EQ(key(platform::VK_HOME), 0);
  box->SetKeyboardEnabled(false);
  EXPECT_EQ(key(platform::VK_NEXT), 0);
}

TEST_F(ScrollableBoxTest, FarChildrenDropTheirImagesInEveryBox) {
  WritePngResource("img/far.png", 4, 4, 0xFF00FF00);
  lastChildImage_ = L"img/far.png";
  // Held elsewhere too (as a shown image is), so releasing a child's copy keeps it in the
  // cache, where loading a child finds it again.
  const std::shared_ptr<ImageInfo> held =
      GlobalManager::GetImage(L"resources/themes/default/img/far.png");
  ASSERT_NE(held, nullptr);
  // The second child starts just past the band of kNearViewPx below the 300-pixel view.
  for (int box = 0; box < 2; ++box) {
    SCOPED_TRACE(box == 0 ? "first box" : "second box");
    ScrollableBox* scrollable = MakeBox({kViewHeight + ScrollableBox::kNearViewPx, 10});
    Control* far = scrollable->GetItemAt(1);
    EXPECT_TRUE(lastChildLoadedBeforePaint_);
    EXPECT_EQ(far->GetBackgroundImage().image, nullptr);
    scrollable->SetScrollPosY(1);
    EXPECT_NE(far->GetBackgroundImage().image, nullptr);
  }
}

TEST_F(ScrollableBoxTest, AnOwnedBarScrollsItsBox) {
  ScrollableBox* box = MakeBox({1000});
  ScrollBar* bar = box->GetVScrollBar();
  ASSERT_NE(bar, nullptr);
  bar->SetTimerManagerForTesting(&timers_);
  EXPECT_EQ(bar->GetOwner(), box);
  EXPECT_EQ(bar->GetScrollRange(), 700);
  const UiRect b2 = bar->GetButton2Rect();
  EventArgs press;
  press.type = EventType::ButtonDown;
  press.mousePoint = {(b2.left + b2.right) / 2, (b2.top + b2.bottom) / 2};
  bar->HandleEvent(&press);
  EventArgs release = press;
  release.type = EventType::ButtonUp;
  bar->HandleEvent(&release);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(box->GetScrollPos().y, ScrollableBox::kDefaultScrollUnit);
  EXPECT_EQ(bar->GetScrollPos(), ScrollableBox::kDefaultScrollUnit);
}

}  // namespace
}  // namespace ui
