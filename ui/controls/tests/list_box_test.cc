// List boxes: the selection and the rows' indexes through the list's own child operations,
// SelectItem's events and refusals, keys and "scrollselect", scrolling an item into view
// (through an enclosing list too) and to the top, and handlers that change the list while a
// selection runs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_constants.h"
#include "ui/controls/list_box.h"
#include "ui/controls/list_container_element.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vlayout.h"
#include "ui/render/timer_manager.h"

namespace ui {
namespace {

constexpr int kRowHeight = 30;
constexpr int kViewHeight = 300;

class ListBoxTest : public test::UiFixture {
 public:
  ListBoxTest() : timers_([this] { return nowUs_; }, [](int64_t) {}) {}

  // A vertical list of |rows| 30-px rows named r0, r1, ... filling a 100 x 300 window.
  ListBox* MakeList(int rows) {
    auto* list = new ListBox(std::make_unique<VLayout>());
    list->SetTimerManagerForTesting(&timers_);
    list->SetAttribute(L"vscrollbar", L"true");
    for (int i = 0; i < rows; ++i) list->Add(Row(L"r" + std::to_wstring(i)));
    list->AttachEventHandler(EventType::Select, [this](EventArgs* args) {
      log_.push_back("list.select " + std::to_string(args->wParam) + " " +
                     std::to_string(args->lParam));
      return true;
    });
    MakeWindow(list, 100, kViewHeight);
    window_->PaintAll();
    return list;
  }

  // A list element hearing its own Unselect into the log.
  ListContainerElement* Row(const std::wstring& name) {
    auto* row = new ListContainerElement;
    row->SetName(name);
    row->SetFixedHeight(kRowHeight, false);
    const std::string n(name.begin(), name.end());
    row->AttachEventHandler(EventType::Unselect, [this, n](EventArgs*) {
      log_.push_back(n + ".unselect");
      return true;
    });
    return row;
  }

 protected:
  static ListContainerElement* At(ListBox* list, int i) {
    return static_cast<ListContainerElement*>(list->GetItemAt(i));
  }

  // Every row's index matches its place, and the selection is the one selected row.
  static void ExpectConsistent(ListBox* list) {
    int selected = -1;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = dynamic_cast<ListContainerElement*>(list->GetItemAt(i));
      if (!row) continue;
      EXPECT_EQ(row->GetIndex(), i);
      if (row->IsSelected()) {
        EXPECT_EQ(selected, -1) << "two rows selected";
        selected = i;
      }
    }
    EXPECT_EQ(list->GetCurSel(), selected);
  }

  void Key(ListBox* list, int key) {
    EventArgs args;
    args.type = EventType::KeyDown;
    args.sender = list;
    args.keyChar = static_cast<char16_t>(key);
    list->HandleEvent(&args);
  }

  void Wheel(ListBox* list, int delta) {
    EventArgs args;
    args.type = EventType::ScrollWheel;
    args.sender = list;
    args.wParam = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(delta));
    list->HandleEvent(&args);
  }

  bool RunTimers() {
    for (int i = 0; i < 1000 && timers_.PendingCount() > 0; ++i) {
      nowUs_ += 16000;
      timers_.Poll();
    }
    return timers_.PendingCount() == 0;
  }

  std::vector<std::string> log_;
  int64_t nowUs_ = 0;
  TimerManager timers_;
};

TEST_F(ListBoxTest, TheListsOwnOperationsKeepIndexesAndSelectionInStep) {
  struct Case {
    const char* name;
    int selected;  // before the change
    std::function<bool(ListBoxTest*, ListBox*)> change;
    int current;
    std::wstring currentName;
    std::vector<std::string> log;  // after the first selection's
  };
  const std::vector<Case> cases = {
      {"remove the selected 3 of 5",
       3,
       [](ListBoxTest*, ListBox* l) { return l->RemoveAt(3); },
       3,
       L"r4",
       {"r2.unselect", "list.select 3 2"}},
      {"remove the selected last",
       4,
       [](ListBoxTest*, ListBox* l) { return l->RemoveAt(4); },
       3,
       L"r3",
       {"r3.unselect", "list.select 3 3"}},
      {"remove before the selection",
       3,
       [](ListBoxTest*, ListBox* l) { return l->Remove(l->GetItemAt(1)); },
       2,
       L"r3",
       {}},
      {"remove after the selection",
       1,
       [](ListBoxTest*, ListBox* l) { return l->RemoveAt(3); },
       1,
       L"r1",
       {}},
      {"add at the selection",
       2,
       [](ListBoxTest* t, ListBox* l) { return l->AddAt(t->Row(L"new"), 2); },
       3,
       L"r2",
       {}},
      {"add at the selection, reached as a plain box",
       2,
       [](ListBoxTest* t, ListBox* l) { return static_cast<Box*>(l)->AddAt(t->Row(L"new"), 2); },
       3,
       L"r2",
       {}},
      {"remove the selected 3 of 5, reached as a plain box",
       3,
       [](ListBoxTest*, ListBox* l) { return static_cast<Box*>(l)->RemoveAt(3); },
       3,
       L"r4",
       {"r2.unselect", "list.select 3 2"}},
      {"add at the end",
       2,
       [](ListBoxTest* t, ListBox* l) { return l->Add(t->Row(L"new")); },
       2,
       L"r2",
       {}},
      {"move the selected row down",
       1,
       [](ListBoxTest*, ListBox* l) { return l->SetItemIndex(l->GetItemAt(1), 4); },
       4,
       L"r1",
       {}},
      {"move another row over the selection",
       2,
       [](ListBoxTest*, ListBox* l) { return l->SetItemIndex(l->GetItemAt(4), 0); },
       3,
       L"r2",
       {}},
      {"remove all",
       2,
       [](ListBoxTest*, ListBox* l) {
         l->RemoveAll();
         return true;
       },
       -1,
       L"",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBox* list = MakeList(5);
    ASSERT_TRUE(list->SelectItem(c.selected, false, true));
    log_.clear();
    EXPECT_TRUE(c.change(this, list));
    EXPECT_EQ(list->GetCurSel(), c.current);
    if (c.current >= 0) {
      EXPECT_EQ(list->GetItemAt(c.current)->GetName(), c.currentName);
    }
    EXPECT_EQ(log_, c.log);
    ExpectConsistent(list);
  }
}

TEST_F(ListBoxTest, OutOfRangeAndForeignTargetsAreRefused) {
  ListBox* list = MakeList(5);
  ASSERT_TRUE(list->SelectItem(2, false, false));
  std::unique_ptr<Control> stranger(Row(L"x"));
  // A negative index would move the row before the start.
  EXPECT_FALSE(list->SetItemIndex(list->GetItemAt(2), -1));
  EXPECT_FALSE(list->SetItemIndex(list->GetItemAt(2), 5));
  EXPECT_FALSE(list->SetItemIndex(stranger.get(), 0));
  EXPECT_TRUE(list->SetItemIndex(list->GetItemAt(2), 2));
  EXPECT_FALSE(list->Remove(stranger.get()));
  EXPECT_FALSE(list->Remove(nullptr));
  EXPECT_FALSE(list->RemoveAt(5));
  EXPECT_FALSE(list->RemoveAt(-1));
  std::unique_ptr<Control> late(Row(L"y"));
  EXPECT_FALSE(list->AddAt(late.get(), 9));
  EXPECT_EQ(list->GetCurSel(), 2);
  ExpectConsistent(list);
}

TEST_F(ListBoxTest, SelectItemClearsTheOldRowFirstAndRefusesWhatCannotBeSelected) {
  ListBox* list = MakeList(5);
  auto* plain = new Control;
  list->Add(plain);  // a child that is no row
  At(list, 3)->SetEnabled(false);
  At(list, 4)->SetVisible(false);
  ASSERT_TRUE(list->SelectItem(1, false, true));
  log_.clear();
  // Again: the row hears Unselect, then the list's Select.
  EXPECT_TRUE(list->SelectItem(1, false, true));
  EXPECT_EQ(log_, (std::vector<std::string>{"r1.unselect", "list.select 1 1"}));
  // Without the event: Unselect still, no Select.
  log_.clear();
  EXPECT_TRUE(list->SelectItem(2, false, false));
  EXPECT_EQ(log_, std::vector<std::string>{"r1.unselect"});
  for (int refused : {-1, 3, 4, 5, 6}) {
    SCOPED_TRACE(refused);
    ASSERT_TRUE(list->SelectItem(2, false, false));
    log_.clear();
    EXPECT_FALSE(list->SelectItem(refused, false, true));
    EXPECT_EQ(log_, std::vector<std::string>{"r2.unselect"});
    EXPECT_EQ(list->GetCurSel(), -1);
    ExpectConsistent(list);
  }
}

TEST_F(ListBoxTest, KeysAndScrollSelectMoveTheSelectionOverDisabledEnds) {
  ListBox* list = MakeList(5);
  At(list, 0)->SetEnabled(false);
  At(list, 4)->SetEnabled(false);
  struct Step {
    int key;  // or 0 with a wheel delta
    int wheel;
    int expected;
  };
  const Step steps[] = {
      {platform::VK_HOME, 0, 1},  // the first enabled one
      {platform::VK_DOWN, 0, 2},  {platform::VK_DOWN, 0, 3},
      {platform::VK_DOWN, 0, -1},                           // past the last enabled one: cleared
      {platform::VK_HOME, 0, 1},  {platform::VK_UP, 0, 1},  // nothing above: the first again
      {platform::VK_END, 0, -1},                            // the last is disabled: cleared
  };
  for (const Step& s : steps) {
    Key(list, s.key);
    EXPECT_EQ(list->GetCurSel(), s.expected) << "key " << s.key;
  }
  // The wheel scrolls until "scrollselect" makes it move the selection.
  list->SelectItem(2, false, false);
  Wheel(list, -120);
  EXPECT_EQ(list->GetCurSel(), 2);
  list->SetAttribute(L"scrollselect", L"true");
  Wheel(list, -120);
  EXPECT_EQ(list->GetCurSel(), 3);
  Wheel(list, 120);
  Wheel(list, 120);
  EXPECT_EQ(list->GetCurSel(), 1);
}

TEST_F(ListBoxTest, SelectingScrollsTheRowIntoViewAndEndScrollsToTheBottom) {
  ListBox* list = MakeList(20);  // 600 in 300: range 300
  ASSERT_EQ(list->GetScrollRange().y, 300);
  ASSERT_TRUE(list->SelectItem(15, false, true));
  EXPECT_EQ(list->GetScrollPos().y, 16 * kRowHeight - kViewHeight);  // its bottom at the view's
  ASSERT_TRUE(list->SelectItem(2, false, true));
  EXPECT_EQ(list->GetScrollPos().y, 2 * kRowHeight);  // its top at the view's
  Key(list, platform::VK_END);
  EXPECT_EQ(list->GetCurSel(), 19);
  EXPECT_EQ(list->GetScrollPos().y, 300);
  EXPECT_EQ(list->GetTopItem()->GetName(), L"r10");
  Key(list, platform::VK_HOME);
  EXPECT_EQ(list->GetScrollPos().y, 0);
}

TEST_F(ListBoxTest, ScrollItemToTopNeedsARange) {
  ListBox* list = MakeList(20);
  EXPECT_TRUE(list->ScrollItemToTop(L"r4"));
  EXPECT_EQ(list->GetScrollPos().y, 4 * kRowHeight);
  EXPECT_EQ(list->GetTopItem()->GetName(), L"r4");
  EXPECT_FALSE(list->ScrollItemToTop(L"none"));
  ListBox* small = MakeList(3);
  EXPECT_FALSE(small->ScrollItemToTop(small->GetItemAt(2)));
  EXPECT_EQ(small->GetScrollPos().y, 0);
}

TEST_F(ListBoxTest, ANestedListScrollsTheOuterOneWhenItsRowIsAlreadyInView) {
  // Outer list: rows 0..9 of 30 px, then row 10 holding an inner list of 3 rows (90 px).
  ListBox* outer = MakeList(10);
  auto* holder = Row(L"holder");
  holder->SetFixedHeight(3 * kRowHeight, false);
  auto* inner = new ListBox(std::make_unique<VLayout>());
  inner->SetAttribute(L"vscrollbar", L"true");
  for (int i = 0; i < 3; ++i) inner->Add(Row(L"i" + std::to_wstring(i)));
  holder->Add(inner);
  ASSERT_TRUE(outer->Add(holder));
  window_->PaintAll();
  ASSERT_EQ(outer->GetScrollRange().y, 3 * kRowHeight + 10 * kRowHeight - kViewHeight);
  ASSERT_EQ(outer->GetScrollPos().y, 0);
  ASSERT_TRUE(inner->SelectItem(2, false, false));
  // The inner row's bottom (390) is brought to the outer view's bottom (300).
  EXPECT_EQ(outer->GetScrollPos().y, 90);
}

TEST_F(ListBoxTest, AnUnselectHandlerThatRemovesRowsLeavesAConsistentList) {
  ListBox* list = MakeList(5);
  ASSERT_TRUE(list->SelectItem(1, false, false));
  // The old row's Unselect removes itself and the row before it.
  At(list, 1)->AttachEventHandler(EventType::Unselect, [list](EventArgs*) {
    list->RemoveAt(1);
    list->RemoveAt(0);
    return true;
  });
  Control* target = list->GetItemAt(3);
  EXPECT_TRUE(list->SelectItem(3, false, true));
  // The row asked for is selected at its new place.
  EXPECT_EQ(list->GetItemAt(list->GetCurSel()), target);
  EXPECT_EQ(list->GetCurSel(), 1);
  ExpectConsistent(list);
  RunPending();  // the removed rows are deleted
  // A row removed by the handler is refused.
  At(list, 0)->AttachEventHandler(EventType::Unselect, [](EventArgs*) { return true; });
  list->SelectItem(0, false, false);
  Control* doomed = list->GetItemAt(2);
  At(list, 0)->AttachEventHandler(EventType::Unselect, [list, doomed](EventArgs*) {
    list->Remove(doomed);
    return true;
  });
  EXPECT_FALSE(list->SelectItem(2, false, true));
  ExpectConsistent(list);
}

TEST_F(ListBoxTest, HidingTheSelectedRowClearsTheSelectionWhenItIsGone) {
  ListBox* list = MakeList(3);
  ASSERT_TRUE(list->SelectItem(1, false, false));
  At(list, 1)->SetFadeVisible(false);  // no fade animation: hidden at once
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(At(list, 1)->IsSelected());
  // With a fade the row is hidden only at its end; the selection stays until then.
  ASSERT_TRUE(list->SelectItem(2, false, false));
  At(list, 2)->animations().SetTimerManager(&timers_);
  At(list, 2)->animations().SetFadeAlpha(true);
  At(list, 2)->SetFadeVisible(false);
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_TRUE(RunTimers());
  EXPECT_FALSE(At(list, 2)->IsVisible());
}

TEST_F(ListBoxTest, TheSettingsPagesScrollWithAnimationAndAPressStopsThem) {
  // Pages of 100, 200 and 50 px with a 22-px margin: the tabs follow childOffsets.
  auto* pages = new ListBox(std::make_unique<VLayout>());
  pages->SetTimerManagerForTesting(&timers_);
  pages->ApplyAttributeString(L"vscrollbar=\"true\" childmargin=\"22\"");
  for (int h : {100, 200, 50}) {
    auto* page = new Box;
    page->SetFixedHeight(h, false);
    pages->Add(page);
  }
  MakeWindow(pages, 100, 150);
  window_->PaintAll();
  EXPECT_EQ(pages->childOffsets, (std::vector<int>{0, 122, 344}));
  int scrollChanges = 0;
  pages->AttachEventHandler(EventType::ScrollChange, [&](EventArgs*) {
    ++scrollChanges;
    return true;
  });
  pages->scrollChangeMuted = true;
  pages->LineDown(122, true);
  ASSERT_TRUE(RunTimers());
  EXPECT_EQ(pages->GetScrollPos().y, 122);
  EXPECT_EQ(scrollChanges, 0);
  EXPECT_FALSE(pages->scrollChangeMuted);
  // A press on the list stops a running scroll, and its mute goes with it.
  pages->scrollChangeMuted = true;
  pages->LineDown(100, true);
  nowUs_ += 16000;
  timers_.Poll();
  EventArgs press;
  press.type = EventType::ButtonDown;
  press.sender = pages;
  pages->OnButtonDown(&press);
  EXPECT_TRUE(RunTimers());
  EXPECT_LT(pages->GetScrollPos().y, 222);
  EXPECT_FALSE(pages->scrollChangeMuted);
}

}  // namespace
}  // namespace ui
