// The main window's carousel and news tabs with a test skin that has their controls, the model's
// lists filled by the test, and the tick on a fake UI clock. The shipped skin has none of the
// controls, so there both stay inert.
#include "Launcher/forms/main_carousel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Launcher/forms/main_tab_label.h"
#include "Launcher/forms/main_tab_page.h"
#include "Launcher/forms/scroll_dot.h"
#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/controls/list_box.h"
#include "ui/controls/tab_box.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/render/png_writer.h"
#include "ui/render/timer_manager.h"

namespace {

// Drives MainCarousel with a clock that moves only when a test moves it. SetUp writes small skins
// for the dots, pages, tabs and news; Build fills the shared LauncherModel, makes a headless
// window, connects a new carousel to it and moves the clock on by half a tick. Tests then pass
// time with Ticks or act on the controls, and read back the page, the pause countdown, the arrows
// and the scroll position. The model outlives a single test, so its lists are emptied in TearDown.
// Posters are as wide as the page list and its scroll unit, so page 2 starts at 600.
constexpr int kPosterWidth = 300;
// The tick is given in milliseconds and the fake clock counts microseconds.
constexpr int64_t kTickUs = MainCarousel::kTickMs * 1000;

class MainCarouselTest : public ui::test::UiFixture {
 protected:
  // The clock callback reads nowUs_, which is declared before timers_ and so is already set when
  // the manager is built. The second callback ignores its argument: nothing needs waking, as
  // Advance polls by hand.
  MainCarouselTest() : timers_([this] { return nowUs_; }, [](int64_t) {}) {}

  void SetUp() override {
    UiFixture::SetUp();
    // The test's own thread plays the UI thread; TearDown sets the role back to -1.
    base::SetThreadRoleForTesting(kMainThreadId);
    ui::RegisterBuiltinControls();
    WriteResource(
        "main/scroll_dot.xml",
        R"(<Window><HBox width="16" height="16"><Button name="btn_dot" width="12" height="12" bkcolor="white"/></HBox></Window>)");
    // The page has the size of the scroll_pages list in Build, so one poster fills the view.
    WriteResource(
        "main/scroll_page.xml",
        R"(<Window><Box width="300" height="100"><Control name="bk_image"/></Box></Window>)");
    WriteResource(
        "main/tab_label.xml",
        R"(<Window><VBox width="80" height="30"><Label name="tab_name" width="80" height="26"/><Control name="tab_line" height="4" valign="bottom" bkcolor="red"/></VBox></Window>)");
    WriteResource("main/tab_page.xml", R"(<Window><VBox/></Window>)");
    WriteResource(
        "main/news_item.xml",
        R"(<Window><HBox height="24"><Label name="news_content" width="200" height="24"/><Label name="news_date" width="80" height="24" margin="220,0,0,0"/></HBox></Window>)");
  }

  void TearDown() override {
    // The carousel goes first, while the window, the timers and the model's lists it was built
    // from still exist.
    carousel_.reset();
    LauncherModel::Instance().carouselPages.clear();
    LauncherModel::Instance().newsTabs.clear();
    UiFixture::TearDown();
    base::SetThreadRoleForTesting(-1);
  }

  // Replaces the model's lists and the window, so a test may call it more than once. An element of
  // news_per_tab is one tab's entry count: {6, 2} gives tab0 with "news 0" to "news 5" and tab1
  // with "news 0" and "news 1".
  void Build(int posters, std::vector<int> news_per_tab) {
    LauncherModel& model = LauncherModel::Instance();
    model.carouselPages.clear();
    for (int i = 0; i < posters; ++i) {
      model.carouselPages.push_back({"", "poster" + std::to_string(i)});
    }
    model.newsTabs.clear();
    for (size_t t = 0; t < news_per_tab.size(); ++t) {
      LauncherModel::NewsTab tab{"tab" + std::to_string(t), {}};
      for (int n = 0; n < news_per_tab[t]; ++n) {
        tab.entries.push_back({"news " + std::to_string(n), "12-12", "tip", "link"});
      }
      model.newsTabs.push_back(tab);
    }
    ui::SkinBuilder builder;
    window_ = std::make_unique<ui::Window>();
    ASSERT_TRUE(window_->CreateHeadless(400, 300));
    ui::Control* root =
        builder
            .Create(
                L"<Window><VBox>"
                L"<HListBox name=\"scroll_pages\" width=\"300\" height=\"100\" hscrollunit=\"300\" "
                L"hscrollbar=\"true\"/>"
                L"<HBox height=\"20\"><Button name=\"btn_scroll_left\" width=\"20\"/>"
                L"<HListBox name=\"dot_list\" width=\"100\"/><Button name=\"btn_scroll_right\" "
                L"width=\"20\"/></HBox>"
                L"<HListBox name=\"tab_labels\" height=\"30\"/><TabBox name=\"tab_pages\" "
                L"height=\"120\"/>"
                L"</VBox></Window>",
                nullptr, window_.get())
            .release();
    ASSERT_NE(root, nullptr);
    // The lookups by name below search the window's tree, so the root has to be in place first.
    window_->SetRoot(root);
    pages_ = dynamic_cast<ui::ListBox*>(window_->FindControlByName(L"scroll_pages"));
    // The list's scroll animation runs on the same fake clock as the carousel's tick, so Advance
    // moves both.
    pages_->SetTimerManagerForTesting(&timers_);
    dots_ = dynamic_cast<ui::ListBox*>(window_->FindControlByName(L"dot_list"));
    left_ = dynamic_cast<ui::Button*>(window_->FindControlByName(L"btn_scroll_left"));
    right_ = dynamic_cast<ui::Button*>(window_->FindControlByName(L"btn_scroll_right"));
    tabLabels_ = dynamic_cast<ui::ListBox*>(window_->FindControlByName(L"tab_labels"));
    tabPages_ = dynamic_cast<ui::TabBox*>(window_->FindControlByName(L"tab_pages"));
    carousel_ = std::make_unique<MainCarousel>();
    carousel_->InitCarousel(window_.get(), &timers_);
    carousel_->InitNewsTabs(window_.get());
    window_->PaintAll();
    // Half a period on: each tick then falls in the middle of a Ticks() window, and its scroll
    // animation ends before the window does.
    Advance(kTickUs / 2);
  }

  // Polls after each small step instead of jumping to the end, so a timer started by another one
  // still gets its turns within the same stretch. If |us| is no multiple of the step, the clock
  // ends less than one step past it.
  void Advance(int64_t us) {
    const int64_t end = nowUs_ + us;
    while (nowUs_ < end) {
      nowUs_ += ui::TimerManager::kTickUs;
      timers_.Poll();
    }
  }

  // Lets |ticks| carousel ticks pass, with every scroll animation run to its end.
  void Ticks(int ticks) {
    for (int i = 0; i < ticks; ++i) Advance(kTickUs);
  }

  int64_t nowUs_ = 0;
  ui::TimerManager timers_;
  std::unique_ptr<MainCarousel> carousel_;
  // These point into the tree of the window the last Build made and are valid only as long as that
  // window.
  ui::ListBox* pages_ = nullptr;
  ui::ListBox* dots_ = nullptr;
  ui::Button* left_ = nullptr;
  ui::Button* right_ = nullptr;
  ui::ListBox* tabLabels_ = nullptr;
  ui::TabBox* tabPages_ = nullptr;
};

TEST_F(MainCarouselTest, ArrowsFollowThePosterCount) {
  struct Case {
    int posters;
    bool arrowsShown;
    bool leftEnabled, rightEnabled;  // at page 0
  };
  // With no posters the arrows are hidden and the loop goes on before it reads the enabled flags,
  // so their values in that case don't matter. A single poster shows both arrows disabled, as
  // there is no page to either side.
  for (const Case& c :
       {Case{0, false, true, true}, Case{1, true, false, false}, Case{3, true, false, true}}) {
    SCOPED_TRACE(c.posters);
    Build(c.posters, {});
    EXPECT_EQ(dots_->GetCount(), c.posters);
    EXPECT_EQ(pages_->GetCount(), c.posters);
    EXPECT_EQ(left_->IsVisible(), c.arrowsShown);
    if (c.posters == 0) {
      // The tick still runs and does nothing.
      Ticks(2);
      // -1 means that no page is selected; the ticks must not turn it into 0.
      EXPECT_EQ(carousel_->currentPage(), -1);
      continue;
    }
    EXPECT_EQ(carousel_->currentPage(), 0);
    EXPECT_EQ(left_->IsEnabled(), c.leftEnabled);
    EXPECT_EQ(right_->IsEnabled(), c.rightEnabled);
  }
  // Three posters at the last page: only the left arrow.
  carousel_->SelectCarouselPage(2, false);
  EXPECT_TRUE(left_->IsEnabled());
  EXPECT_FALSE(right_->IsEnabled());
  // Read without moving the clock: with false as the second argument the list must already stand
  // at 600.
  EXPECT_EQ(pages_->GetScrollPos().x, 2 * kPosterWidth);
}

TEST_F(MainCarouselTest, AChoiceRestsFourTicksAndTheLastPageWraps) {
  Build(3, {});
  // Build left the clock half a tick in, so this window holds exactly one tick, which moves page 0
  // to 1.
  Ticks(1);
  EXPECT_EQ(carousel_->currentPage(), 1);
  // The player picks the last poster through its dot.
  dots_->SelectItem(2, false, true);
  EXPECT_EQ(carousel_->currentPage(), 2);
  // A choice by hand starts the countdown afresh, so the poster the player picked isn't moved away
  // by the next tick.
  EXPECT_EQ(carousel_->pauseCountdown(), MainCarousel::kPauseTicks);
  auto* dot = dynamic_cast<MainComponents::ScrollDot*>(dots_->GetItemAt(2));
  ASSERT_NE(dot->dotButton, nullptr);
  // The current page's dot is shown by disabling its button.
  EXPECT_FALSE(dot->dotButton->IsEnabled());
  Ticks(4);
  EXPECT_EQ(carousel_->currentPage(), 2) << "four ticks only count down";
  Ticks(1);
  EXPECT_EQ(carousel_->currentPage(), 0) << "the fifth wraps from the last page";
  // The tick fell in the middle of the window, so the scroll back from 600 has had time to finish.
  EXPECT_EQ(pages_->GetScrollPos().x, 0);

  // The arrows do not wrap, and they rest the carousel too.
  left_->Activate();
  // Already on the first page, the left arrow changes nothing, where a tick on the last page would
  // wrap.
  EXPECT_EQ(carousel_->currentPage(), 0);
  right_->Activate();
  EXPECT_EQ(carousel_->currentPage(), 1);
  EXPECT_EQ(carousel_->pauseCountdown(), MainCarousel::kPauseTicks);

  // A periodic refresh rebuilds: back to the first poster.
  carousel_->BuildCarousel();
  EXPECT_EQ(carousel_->currentPage(), 0);
  // The right arrow had just started a countdown; the rebuild drops it, and -1 stands for none
  // running.
  EXPECT_EQ(carousel_->pauseCountdown(), -1);
}

TEST_F(MainCarouselTest, NewsTabsKeepTheLastFourAndFollowTheChoice) {
  Build(0, {6, 2});
  ASSERT_EQ(tabPages_->GetCount(), 2);
  auto* first = dynamic_cast<MainComponents::TabPage*>(tabPages_->GetItemAt(0));
  // Six entries were given and the page keeps the newest ones at the end of the list: with 0 to 5
  // and four kept, the first one left is "news 2".
  ASSERT_EQ(first->GetCount(), MainComponents::TabPage::kMaxNews);
  auto* oldest = dynamic_cast<MainComponents::TabPage::NewsItem*>(first->GetItemAt(0));
  EXPECT_EQ(dynamic_cast<ui::Label*>(oldest->content)->GetUtf8Text(), "news 2");
  EXPECT_EQ(tabPages_->GetCurSel(), 0);

  auto* second = dynamic_cast<MainComponents::TabLabel*>(tabLabels_->GetItemAt(1));
  tabLabels_->SelectItem(1, false, true);
  // The choice was made on the label list; the page box has to follow it without being told by the
  // test.
  EXPECT_EQ(tabPages_->GetCurSel(), 1);
  EXPECT_FALSE(second->name()->IsEnabled()) << "the selected name shows its disabled look";

  // Hover lights a name; leaving restores it unless it is the selected one.
  auto* other = dynamic_cast<MainComponents::TabLabel*>(tabLabels_->GetItemAt(0));
  // Both labels get the same enter and leave, the unselected one first, so that the two outcomes
  // can be compared below.
  for (auto* label : {other, second}) {
    ui::EventArgs enter;
    enter.type = ui::EventType::MouseEnter;
    enter.sender = label;
    label->DispatchEvent(&enter);
    EXPECT_EQ(label->name()->GetHotAlpha(), 255);
    // Copied from the enter event, so the sender stays the same label.
    ui::EventArgs leave = enter;
    leave.type = ui::EventType::MouseLeave;
    label->DispatchEvent(&leave);
  }
  EXPECT_EQ(other->name()->GetHotAlpha(), 0);
  // The selected name keeps its full highlight after the mouse has left; the other one above falls
  // back to 0.
  EXPECT_EQ(second->name()->GetHotAlpha(), 255);

  // The second tab was chosen before; a rebuild starts again at the first.
  carousel_->BuildNewsTabs();
  EXPECT_EQ(tabPages_->GetCurSel(), 0);
  window_->PaintAll();
  const std::string folder = std::string(QM_BINARY_DIR) + "/test-output/qm_forms_carousel";
  std::filesystem::create_directories(folder);
  // The picture is for looking at: the test checks that it could be written, not what it shows.
  ASSERT_TRUE(ui::WritePng(*window_->GetRenderContext(), folder + "/news_tabs.png"));
}

TEST_F(MainCarouselTest, TicksAfterTheFormWentDoNothing) {
  Build(3, {1});
  // The carousel lets go before the window does, in the order a closing form needs: its timer must
  // not fire on controls that are gone.
  carousel_->Clear();
  carousel_.reset();
  window_.reset();
  // The timer belonged to the carousel: it is gone with it.
  Ticks(3);
  // The page list's scroll animation shares this manager, so zero means that neither the tick nor
  // an animation was left behind.
  EXPECT_EQ(timers_.PendingCount(), 0u);
}

}  // namespace
