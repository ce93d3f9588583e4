// Virtual lists and trees: the pool following the scroll position down and up, the ordinary
// layout while the pool holds every row, Refresh, End and Home, the cases that used to divide by
// zero or index before the pool, and the tree's refused item operations and collapsed nodes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_constants.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/tree_view.h"
#include "ui/controls/virtual_list_box.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"

namespace ui {
namespace {

// Drives a virtual list against a counting row provider and compares where its pooled elements
// stand with computed strings of the form "row@top". The provider records the last row filled into
// each element, and the fixture reads that record together with the element positions after a
// scroll, key or refresh. Positions are content coordinates, so row r stands at r * 30 whatever
// the scroll offset. The last test checks a tree view's refusals and how collapsing a node affects
// the nodes below it.
constexpr int kRowHeight = 30;
constexpr int kViewHeight = 300;

// Rows 0..count-1; remembers which row each element shows.
class Rows : public IVirtualListProvider {
 public:
  explicit Rows(int count) : count_(count) {}
  Control* CreateElement() override {
    // The call counter advances only while nullEvery_ is set, because the && stops early
    // otherwise. With nullEvery_ at 3, calls 3, 6 and 9 yield null.
    if (nullEvery_ > 0 && ++made_ % nullEvery_ == 0) return nullptr;
    auto* element = new ListContainerElement;
    element->SetFixedHeight(kRowHeight, false);
    return element;
  }
  void FillElement(Control* element, int index) override {
    // Overwrites the element's earlier row, so the map holds what each recycled element shows now.
    shown_[element] = index;
    ++fills_;
  }
  int GetElementCount() override { return count_; }

  // Tests change this directly and then call Refresh, since the list learns nothing from the
  // assignment itself.
  int count_;
  int nullEvery_ = 0;
  int made_ = 0;
  int fills_ = 0;
  std::map<Control*, int> shown_;
};

class VirtualListTest : public test::UiFixture {
 protected:
  // The provider and element height go in before the pool is created, and the paint comes last so
  // that positions are laid out before a test reads them.
  VirtualListBox* MakeList(Rows* rows, int pool, int height = kRowHeight) {
    auto* list = new VirtualListBox;
    list->SetAttribute(L"vscrollbar", L"true");
    list->SetDataProvider(rows);
    list->SetElementHeight(height);
    list->InitElements(pool);
    MakeWindow(list, 100, kViewHeight);
    window_->PaintAll();
    return list;
  }

  // Element k's row and its place, "row@top".
  static std::vector<std::string> Pool(VirtualListBox* list, Rows& rows) {
    std::vector<std::string> pool;
    // Walks in item order, so a comparison also checks that the pool is sorted by row. An element
    // never filled would read as row 0, since operator[] inserts a zero.
    for (int k = 0; k < list->GetCount(); ++k) {
      Control* element = list->GetItemAt(k);
      pool.push_back(std::to_string(rows.shown_[element]) + "@" +
                     std::to_string(element->GetPos().top));
    }
    return pool;
  }

  // The rows the view shows, "row@top" from the top; every one must be filled with its row.
  static std::vector<std::string> InView(VirtualListBox* list, Rows& rows) {
    const int top = list->GetScrollPos().y;
    // Keyed by top, which sorts the rows whatever their order in the pool; two elements at the
    // same top would collapse into one entry.
    std::map<int, std::string> shown;
    for (int k = 0; k < list->GetCount(); ++k) {
      const UiRect pos = list->GetItemAt(k)->GetPos();
      // Touching an edge does not count as shown. At scroll 3000, row 99 ends at 3000 and row 110
      // starts at 3300, so both are left out and rows 100 to 109 remain.
      if (pos.bottom <= top || pos.top >= top + kViewHeight) continue;
      shown[pos.top] =
          std::to_string(rows.shown_[list->GetItemAt(k)]) + "@" + std::to_string(pos.top);
    }
    std::vector<std::string> view;
    view.reserve(shown.size());
    for (const auto& [y, text] : shown) view.push_back(text);
    return view;
  }

  // Expected(100, 20) runs from "100@3000" to "119@3570".
  static std::vector<std::string> Expected(int firstRow, int count) {
    std::vector<std::string> pool;
    for (int r = firstRow; r < firstRow + count; ++r) {
      pool.push_back(std::to_string(r) + "@" + std::to_string(r * kRowHeight));
    }
    return pool;
  }

  static void Key(VirtualListBox* list, int key) {
    EventArgs args;
    args.type = EventType::KeyDown;
    args.sender = list;
    args.keyChar = static_cast<char16_t>(key);
    list->HandleEvent(&args);
  }
};

TEST_F(VirtualListTest, ThePoolFollowsTheScrollDownAndUp) {
  Rows rows(1000);
  VirtualListBox* list = MakeList(&rows, 20);
  ASSERT_EQ(list->GetCount(), 20);
  EXPECT_EQ(list->GetScrollRange().y, 1000 * kRowHeight - kViewHeight);
  EXPECT_EQ(InView(list, rows), Expected(0, 10));
  list->SetScrollPosY(3000);
  EXPECT_EQ(Pool(list, rows), Expected(100, 20));
  // Back up to row 80: 20 - 10 - 1 = 9 spares above it.
  list->SetScrollPosY(2400);
  EXPECT_EQ(Pool(list, rows), Expected(71, 20));
  // A small step inside the pool moves nothing.
  const int fills = rows.fills_;
  // The view now spans 2410 to 2710 and needs rows 80 to 90. The pool already holds 71 to 90, so
  // the fill count must stay put.
  list->SetScrollPosY(2410);
  EXPECT_EQ(rows.fills_, fills);
  Key(list, platform::VK_END);
  EXPECT_EQ(list->GetScrollPos().y, list->GetScrollRange().y);
  EXPECT_EQ(InView(list, rows), Expected(990, 10));
  Key(list, platform::VK_HOME);
  EXPECT_EQ(InView(list, rows), Expected(0, 10));
  // Up and Down are hooks that do nothing here.
  Key(list, platform::VK_DOWN);
  EXPECT_EQ(list->GetScrollPos().y, 0);
  EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(VirtualListTest, RefreshFollowsTheRowCountAndFewRowsLayOutPlainly) {
  Rows rows(1000);
  VirtualListBox* list = MakeList(&rows, 20);
  list->SetScrollPosY(3000);
  // Three rows take 90 of the 300 pixels, so the old offset of 3000 has to go and the range
  // becomes 0.
  rows.count_ = 3;
  list->Refresh();
  ASSERT_EQ(list->GetCount(), 3);
  window_->PaintAll();
  EXPECT_EQ(Pool(list, rows), Expected(0, 3));
  EXPECT_EQ(list->GetScrollRange().y, 0);
  rows.count_ = 500;
  list->Refresh();
  EXPECT_EQ(list->GetCount(), 20);
  window_->PaintAll();
  EXPECT_EQ(list->GetScrollRange().y, 500 * kRowHeight - kViewHeight);

  Rows few(5);
  VirtualListBox* plain = MakeList(&few, 20);
  EXPECT_EQ(plain->GetCount(), 5);
  EXPECT_EQ(Pool(plain, few), Expected(0, 5));
  EXPECT_EQ(plain->GetScrollRange().y, 0);
}

TEST_F(VirtualListTest, BadShapesNeitherCrashNorIndexOutsideThePool) {
  struct Case {
    const char* name;
    int rows;
    int pool;
    int height;
  };
  const Case cases[] = {
      {"element height 0", 1000, 20, 0},
      {"a pool smaller than the view", 1000, 5, kRowHeight},
      {"more rows than 32-bit pixels hold", 100000000, 20, kRowHeight},
      {"a negative row count", -7, 20, kRowHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows(c.rows);
    VirtualListBox* list = MakeList(&rows, c.pool, c.height);
    list->SetScrollPosY(3000);
    list->SetScrollPosY(1200);
    Key(list, platform::VK_END);
    window_->PaintAll();
    // For -7 rows the bound is max(0, min(-7, 20)) = 0, so the list must be empty.
    EXPECT_LE(list->GetCount(), std::max(0, std::min(c.rows, c.pool)));
    // 100000000 rows of 30 pixels make 3000000000, which is above the 32-bit maximum of
    // 2147483647; a wrapped product could turn the range negative.
    EXPECT_GE(list->GetScrollRange().y, 0);
  }
  // A null element from the provider is skipped.
  Rows gappy(100);
  gappy.nullEvery_ = 3;
  VirtualListBox* list = MakeList(&gappy, 9);
  EXPECT_EQ(list->GetCount(), 6);
}

TEST_F(VirtualListTest, ATreeRefusesItemsAndHidesNodesUnderACollapsedOne) {
  RegisterBuiltinControls();
  window_ = std::make_unique<Window>();
  ASSERT_TRUE(window_->CreateHeadless(100, 100));
  // The builder hands the child over and deletes it when the tree refuses (ASan: no leak).
  SkinBuilder builder;
  Control* root =
      builder
          .Create(L"<Window><TreeView indent=\"12\"><Label/><TreeNode/></TreeView></Window>",
                  nullptr, window_.get())
          .release();
  ASSERT_NE(root, nullptr);
  window_->SetRoot(root);
  auto* tree = dynamic_cast<TreeView*>(root);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetCount(), 0);
  EXPECT_EQ(tree->GetIndent(), 12);
  // A refused control stays with the caller, so the unique_ptr remains its owner throughout.
  std::unique_ptr<Control> kept(new Control);
  EXPECT_FALSE(tree->Add(kept.get()));
  EXPECT_FALSE(tree->AddAt(kept.get(), 0));
  EXPECT_FALSE(tree->Remove(kept.get()));
  EXPECT_FALSE(tree->RemoveAt(0));

  TreeNode top;
  TreeNode middle;
  TreeNode leaf;
  // The chain is top, middle, leaf, linked by parent pointers alone; the nodes are never added to
  // the tree as items.
  middle.SetParentNode(&top);
  leaf.SetParentNode(&middle);
  top.SetTreeView(tree);
  middle.SetTreeView(tree);
  EXPECT_TRUE(leaf.IsVisible());
  EventArgs toggle;
  toggle.sender = &top;
  EXPECT_TRUE(top.OnToggleExpand(&toggle));
  EXPECT_FALSE(top.IsExpanded());
  EXPECT_TRUE(top.IsVisible());
  // Only top is collapsed, yet leaf is hidden as well: visibility depends on every ancestor, not
  // just the direct parent, while top's own state does not hide top.
  EXPECT_FALSE(middle.IsVisible());
  EXPECT_FALSE(leaf.IsVisible());
  top.OnToggleExpand(&toggle);
  EXPECT_TRUE(leaf.IsVisible());
}

}  // namespace
}  // namespace ui
