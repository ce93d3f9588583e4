// Scrollable boxes: range from content, line, page and limit scrolls, ScrollChange and its mute,
// "holdend", shrinking content, bars that do not float, child offsets, the paint shifted and the
// hit test offset by the scroll position, and an owned bar scrolling its box.

#include <memory>
#include <string>

#include "ui/controls/scroll_bar.h"
#include "ui/controls/scrollable_box.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vlayout.h"

namespace ui {
namespace {

constexpr int kViewWidth = 100;
constexpr int kViewHeight = 300;

class ScrollableBoxTest : public test::UiFixture {
 protected:
  // A vertically laid-out box with a vertical bar filling a 100 x 300 window, one child per
  // height, coloured red and blue in turn.
  ScrollableBox* MakeBox(std::initializer_list<int> heights, const std::wstring& attributes = L"") {
    auto* box = new ScrollableBox(std::make_unique<VLayout>());
    box->ApplyAttributeString(L"vscrollbar=\"true\" " + attributes);
    bool red = true;
    for (int height : heights) {
      auto* child = new Control;
      child->ApplyAttributeString(L"height=\"" + std::to_wstring(height) + L"\" bkcolor=\"" +
                                  (red ? L"red" : L"blue") + L"\"");
      red = !red;
      box->Add(child);
    }
    box->AttachEventHandler(EventType::ScrollChange, [this](EventArgs*) {
      ++scrollChanges_;
      return true;
    });
    MakeWindow(box, kViewWidth, kViewHeight);
    window_->PaintAll();
    return box;
  }

  int scrollChanges_ = 0;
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
  EXPECT_EQ(scrollChanges_, 1);
  EXPECT_FALSE(box->scrollChangeMuted);
  // At the range a line scroll moves nothing, but still ends the mute.
  box->ScrollToBottom();
  box->scrollChangeMuted = true;
  box->LineDown(-1, true);
  EXPECT_FALSE(box->scrollChangeMuted);
  box->SetScrollPosY(0);
  EXPECT_EQ(scrollChanges_, 3);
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

TEST_F(ScrollableBoxTest, AnOwnedBarScrollsItsBox) {
  ScrollableBox* box = MakeBox({1000});
  ScrollBar* bar = box->GetVScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetOwner(), box);
  EXPECT_EQ(bar->GetScrollRange(), 700);
  const UiRect b2 = bar->GetButton2Rect();
  EventArgs press;
  press.type = EventType::ButtonDown;
  press.mousePoint = {(b2.left + b2.right) / 2, (b2.top + b2.bottom) / 2};
  bar->HandleEvent(&press);
  EXPECT_EQ(box->GetScrollPos().y, ScrollableBox::kDefaultScrollUnit);
  EXPECT_EQ(bar->GetScrollPos(), ScrollableBox::kDefaultScrollUnit);
  EventArgs release = press;
  release.type = EventType::ButtonUp;
  bar->HandleEvent(&release);
}

}  // namespace
}  // namespace ui
