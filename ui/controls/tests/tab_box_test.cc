// Tab boxes: which page is current through insertions and removals, "selectedid" from a skin,
// Select only for a real switch, and the "fadeswitch" slides on a fake clock.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/builtin_controls.h"
#include "ui/controls/tab_box.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/render/timer_manager.h"

namespace ui {
namespace {

// Drives a TabBox through insertions, removals, selections and a skin, and compares its current
// index, its Select events and a string with one letter for each page's look. Time is the counter
// nowUs_, which timers_ reads as its clock and only RunTimers moves on. A slide can therefore be
// examined at its start, right after SelectItem, and again at rest once RunTimers returns.
constexpr int kWidth = 200;
constexpr int64_t kFrameUs = 16000;
// Bounds RunTimers to 1000 frames of 16 ms, 16 s of fake time, so an animation that does not end
// fails the test instead of hanging it.
constexpr int kMaxFrames = 1000;

class TabBoxTest : public test::UiFixture {
 protected:
  // nowUs_ is declared before timers_, so it is initialised by the time the manager can call the
  // clock. The second callback does nothing, since RunTimers polls by itself.
  TabBoxTest() : timers_([this] { return nowUs_; }, [](int64_t) {}) {}

  // A tab box filling a 200 x 100 window with |pages| boxes named p0, p1, ...
  TabBox* MakeTabs(int pages, const std::wstring& attributes = L"") {
    auto* tabs = new TabBox;
    tabs->SetTimerManagerForTesting(&timers_);
    tabs->ApplyAttributeString(attributes);
    for (int i = 0; i < pages; ++i) tabs->Add(Page(i));
    // Attached after the pages are in, so selects_ holds nothing from filling the box. Each pair
    // is the new index, then the old one.
    tabs->AttachEventHandler(EventType::Select, [this](EventArgs* args) {
      selects_.push_back({static_cast<int>(args->wParam), static_cast<int>(args->lParam)});
      return true;
    });
    MakeWindow(tabs, kWidth, 100);
    window_->PaintAll();
    return tabs;
  }

  static Box* Page(int i) {
    auto* page = new Box;
    page->SetName(L"p" + std::to_wstring(i));
    return page;
  }

  // "v" for the current page's look (visible, mouse, alpha 255), "h" for a hidden one.
  static std::string Looks(TabBox* tabs) {
    std::string looks;
    for (int i = 0; i < tabs->GetCount(); ++i) {
      auto* page = static_cast<Box*>(tabs->GetItemAt(i));
      const bool shown = page->IsVisible() && page->IsMouseEnabled() &&
                         page->IsMouseChildEnabled() && page->GetAlpha() == 255;
      // With fadeswitch a page that slid out stays visible at alpha 0, so visibility counts only
      // without it. A mix of both looks gives '?', which matches no expected string.
      const bool hidden = !page->IsMouseEnabled() && !page->IsMouseChildEnabled() &&
                          page->GetAlpha() == 0 && (tabs->IsFadeSwitch() || !page->IsVisible());
      looks += shown ? 'v' : hidden ? 'h' : '?';
    }
    return looks;
  }

  bool RunTimers() {
    for (int i = 0; i < kMaxFrames && timers_.PendingCount() > 0; ++i) {
      nowUs_ += kFrameUs;
      timers_.Poll();
    }
    return timers_.PendingCount() == 0;
  }

  std::vector<std::pair<int, int>> selects_;
  int64_t nowUs_ = 0;
  TimerManager timers_;
};

TEST_F(TabBoxTest, TheCurrentPageFollowsInsertionsAndRemovals) {
  struct Case {
    const char* name;
    int select;  // selected before the change (-1: none)
    std::function<void(TabBox*)> change;
    int current;
    std::string looks;
    // The index alone cannot tell whether the same page stayed current: inserting at 0 moves it
    // from 1 to 2 while the name stays p1.
    std::wstring currentName;
  };
  // Removing the current page falls back to page 0, not to a neighbour; removing an earlier page
  // lowers the index, 2 to 1, and keeps the page.
  const std::vector<Case> cases = {
      {"three added: the first is current", -1, [](TabBox*) {}, 0, "vhh", L"p0"},
      {"remove the current page 2 of 3", 2, [](TabBox* t) { t->RemoveAt(2); }, 0, "vh", L"p0"},
      {"remove page 0 while 2 is current", 2, [](TabBox* t) { t->RemoveAt(0); }, 1, "hv", L"p2"},
      {"remove after the current", 0, [](TabBox* t) { t->RemoveAt(2); }, 0, "vh", L"p0"},
      {"insert at 0 while 1 is current", 1, [](TabBox* t) { t->AddAt(Page(9), 0); }, 2, "hhvh",
       L"p1"},
      {"insert after the current", 0, [](TabBox* t) { t->AddAt(Page(9), 3); }, 0, "vhhh", L"p0"},
      {"remove every page", 1, [](TabBox* t) { t->RemoveAll(); }, -1, "", L""},
      {"remove a page that is no child", 1,
       [](TabBox* t) {
         // The stranger stays owned here because the box refuses it; index 3 is one past the last
         // of three pages.
         std::unique_ptr<Box> stranger(Page(7));
         EXPECT_FALSE(t->Remove(stranger.get()));
         EXPECT_FALSE(t->Remove(nullptr));
         EXPECT_FALSE(t->RemoveAt(3));
       },
       1, "hvh", L"p1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabBox* tabs = MakeTabs(3);
    if (c.select >= 0) tabs->SelectItem(c.select);
    c.change(tabs);
    EXPECT_EQ(tabs->GetCurSel(), c.current);
    EXPECT_EQ(Looks(tabs), c.looks);
    if (c.current >= 0) {
      EXPECT_EQ(tabs->GetItemAt(c.current)->GetName(), c.currentName);
    }
  }
}

TEST_F(TabBoxTest, SelectRaisesOnlyForARealSwitch) {
  TabBox* tabs = MakeTabs(3);
  // The result says whether the index is valid, not whether anything changed: 0 is already
  // current, so it returns true with no event.
  EXPECT_TRUE(tabs->SelectItem(0));  // the current one
  EXPECT_FALSE(tabs->SelectItem(5));
  EXPECT_FALSE(tabs->SelectItem(-1));
  EXPECT_TRUE(selects_.empty());
  EXPECT_EQ(Looks(tabs), "vhh");
  EXPECT_TRUE(tabs->SelectItem(2));
  EXPECT_EQ(Looks(tabs), "hhv");
  EXPECT_EQ(selects_, (std::vector<std::pair<int, int>>{{2, 0}}));
}

TEST_F(TabBoxTest, SelectedIdFromTheSkinShowsThatPageOnly) {
  RegisterBuiltinControls();
  for (const wchar_t* cls : {L"TabBox", L"HTabBox", L"VTabBox"}) {
    std::wstring skin = L"<Window><";
    skin.append(cls)
        .append(L" selectedid=\"1\"><Box/><Box/><Box/></")
        .append(cls)
        .append(L"></Window>");
    window_ = std::make_unique<Window>();
    ASSERT_TRUE(window_->CreateHeadless(kWidth, 100));
    SkinBuilder builder;
    Control* root = builder.Create(skin, nullptr, window_.get()).release();
    ASSERT_NE(root, nullptr);
    window_->SetRoot(root);
    auto* tabs = dynamic_cast<TabBox*>(root);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_EQ(Looks(tabs), "hvh");
  }
  // An index below 0 shows no page until one is selected.
  auto* tabs = new TabBox;
  tabs->SetAttribute(L"selectedid", L"-5");
  tabs->Add(Page(0));
  tabs->Add(Page(1));
  MakeWindow(tabs);
  EXPECT_EQ(tabs->GetCurSel(), 0);
}

TEST_F(TabBoxTest, FadeSwitchSlidesTheNewPageInAndTheOldOneOut) {
  TabBox* tabs = MakeTabs(3, L"fadeswitch=\"true\"");
  EXPECT_EQ(Looks(tabs), "vhh");
  ASSERT_TRUE(tabs->SelectItem(2));
  Control* in = tabs->GetItemAt(2);
  Control* out = tabs->GetItemAt(0);
  // Forward: the new page comes from the left edge, the old one leaves to the right.
  AnimationPlayer* inSlide = in->animations().GetPlayer(kAnimationSlideXFromRight);
  // Both pages use the same player in both directions; the signs of the start and end values
  // decide which way a page moves.
  AnimationPlayer* outSlide = out->animations().GetPlayer(kAnimationSlideXFromRight);
  ASSERT_NE(inSlide, nullptr);
  ASSERT_NE(outSlide, nullptr);
  EXPECT_EQ(inSlide->GetStartValue(), -kWidth);
  EXPECT_EQ(inSlide->GetEndValue(), 0);
  EXPECT_EQ(outSlide->GetStartValue(), 0);
  EXPECT_EQ(outSlide->GetEndValue(), kWidth);
  // The old page keeps its looks while it slides.
  EXPECT_EQ(out->GetAlpha(), 255);
  EXPECT_TRUE(out->IsMouseEnabled());
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(in->GetRenderOffset().x, 0);
  // The old page rests 200 px to the right, outside the window, with alpha 0 and no mouse input,
  // but still visible.
  EXPECT_EQ(out->GetRenderOffset().x, kWidth);
  EXPECT_EQ(Looks(tabs), "hhv");
  EXPECT_TRUE(out->IsVisible());
  // Backward mirrors both.
  ASSERT_TRUE(tabs->SelectItem(1));
  EXPECT_EQ(tabs->GetItemAt(1)->animations().GetPlayer(kAnimationSlideXFromRight)->GetStartValue(),
            kWidth);
  // Page 2 is now the one leaving: going from 2 to 1 it ends at -200 while page 1 starts at +200.
  EXPECT_EQ(in->animations().GetPlayer(kAnimationSlideXFromRight)->GetEndValue(), -kWidth);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(Looks(tabs), "hvh");
  EXPECT_EQ(selects_, (std::vector<std::pair<int, int>>{{2, 0}, {1, 2}}));
}

}  // namespace
}  // namespace ui
