// The layout arithmetic of boxes, deferred deletion of removed children and hit testing.

#include <memory>
#include <vector>

#include "ui/core/box.h"
#include "ui/core/hbox.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/tile_box.h"
#include "ui/core/vbox.h"

namespace ui {
namespace {

class LayoutTest : public test::UiFixture {
 protected:
  // A root of |kind| sized w x h with children made from attribute strings; painted once.
  template <typename BoxType>
  std::vector<Control*> Arrange(const wchar_t* boxAttributes,
                                std::initializer_list<const wchar_t*> children, int w, int h) {
    auto* root = new BoxType;
    root->ApplyAttributeString(boxAttributes);
    std::vector<Control*> made;
    for (const wchar_t* attributes : children) {
      auto* child = new Control;
      child->ApplyAttributeString(attributes);
      root->Add(child);
      made.push_back(child);
    }
    MakeWindow(root, w, h);
    window_->PaintAll();
    return made;
  }
};

TEST_F(LayoutTest, VerticalStretchersShareTheLeftoverFirstOneFirst) {
  struct Case {
    int height;
    int first, second;
  };
  for (const Case& c : {Case{100, 50, 50}, Case{101, 51, 50}}) {
    std::vector<Control*> kids = Arrange<VBox>(L"", {L"name=\"a\"", L"name=\"b\""}, 10, c.height);
    EXPECT_EQ(kids[0]->GetPos().Height(), c.first) << c.height;
    EXPECT_EQ(kids[1]->GetPos().Height(), c.second) << c.height;
    EXPECT_EQ(kids[1]->GetPos().top, c.first);
  }
}

TEST_F(LayoutTest, AMinimumAboveTheShareWinsAndPushesLaterChildrenDown) {
  std::vector<Control*> kids =
      Arrange<VBox>(L"", {L"minheight=\"80\"", L"name=\"b\"", L"height=\"10\""}, 10, 100);
  EXPECT_EQ(kids[0]->GetPos().Height(), 80);
  EXPECT_EQ(kids[1]->GetPos().Height(), 45);
  EXPECT_EQ(kids[2]->GetPos().top, 125);
}

TEST_F(LayoutTest, MarginsAndChildMarginsMakeTheGaps) {
  std::vector<Control*> kids = Arrange<HBox>(
      L"childmargin=\"5\" padding=\"2,0,0,0\"",
      {L"width=\"10\"", L"width=\"10\" margin=\"3,4,0,0\"", L"width=\"10\""}, 100, 20);
  EXPECT_EQ(kids[0]->GetPos().left, 2);
  EXPECT_EQ(kids[1]->GetPos().left, 2 + 10 + 5 + 3);
  EXPECT_EQ(kids[1]->GetPos().top, 4);
  EXPECT_EQ(kids[2]->GetPos().left, 2 + 10 + 5 + 3 + 10 + 5);
}

TEST_F(LayoutTest, TilesSpreadEachRowsLeftoverOverItsFirstTiles) {
  std::vector<Control*> kids = Arrange<TileBox>(
      L"itemsize=\"100,20\"",
      {L"height=\"20\"", L"height=\"20\"", L"height=\"20\"", L"height=\"20\"", L"height=\"20\""},
      350, 100);
  const int widths[] = {117, 117, 116, 117};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kids[i]->GetPos().Width(), widths[i]) << i;
  EXPECT_EQ(kids[3]->GetPos().left, 0);
  EXPECT_EQ(kids[3]->GetPos().top, 20);
  EXPECT_EQ(kids[1]->GetPos().left, 117);
}

TEST_F(LayoutTest, ZeroColumnsIsIgnored) {
  auto* box = new TileBox;
  box->SetAttribute(L"columns", L"0");
  EXPECT_EQ(static_cast<TileLayout*>(box->GetLayout())->GetColumns(), 1);
  box->SetAttribute(L"columns", L"3");
  EXPECT_EQ(static_cast<TileLayout*>(box->GetLayout())->GetColumns(), 3);
  delete box;
}

// An auto box without visible children measures its padding (not -9999 plus it).
TEST_F(LayoutTest, AnEmptyAutoBoxMeasuresItsPadding) {
  for (bool hiddenChild : {false, true}) {
    VBox box;
    box.ApplyAttributeString(L"width=\"auto\" height=\"auto\" padding=\"3,4,5,6\"");
    if (hiddenChild) {
      auto* child = new Control;
      child->SetVisible(false);
      box.Add(child);
    }
    EXPECT_EQ(box.MeasureSize({500, 500}), (UiSize{8, 10})) << hiddenChild;
  }
}

TEST_F(LayoutTest, AHiddenBoxHidesANewChildUntilShown) {
  auto* root = new VBox;
  auto* inner = new VBox;
  root->Add(inner);
  MakeWindow(root);
  inner->SetVisible(false);
  auto* child = new Control;
  inner->Add(child);
  EXPECT_FALSE(child->IsVisible());
  inner->SetVisible(true);
  EXPECT_TRUE(child->IsVisible());
}

TEST_F(LayoutTest, RemovedChildrenLiveUntilThePendingDeleteMessage) {
  auto* root = new VBox;
  auto* child = new Control;
  root->Add(child);
  MakeWindow(root);
  std::weak_ptr<base::WeakFlag> alive = child->GetWeakFlag();
  EXPECT_TRUE(root->Remove(child));
  EXPECT_FALSE(root->Remove(child));
  EXPECT_FALSE(alive.expired());
  EXPECT_EQ(window_->pendingDeleteCount(), 1u);
  RunPending();
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(window_->pendingDeleteCount(), 0u);
}

TEST_F(LayoutTest, ReplacingTheRootKeepsTheOldTreeUntilThePendingDeleteMessage) {
  auto* first = new VBox;
  MakeWindow(first);
  std::weak_ptr<base::WeakFlag> alive = first->GetWeakFlag();
  EXPECT_FALSE(window_->SetRoot(nullptr));
  EXPECT_FALSE(alive.expired());
  RunPending();
  EXPECT_TRUE(alive.expired());
}

TEST_F(LayoutTest, HitTestFindsTheTopmostFloatAndRespectsMouseChild) {
  auto* root = new Box;
  auto* under = new Control;
  auto* over = new Control;
  under->ApplyAttributeString(L"float=\"true\" margin=\"0,0,100,50\"");
  over->ApplyAttributeString(L"float=\"true\" margin=\"50,0,0,50\"");
  root->Add(under);
  root->Add(over);
  auto* blind = new VBox;
  blind->ApplyAttributeString(L"float=\"true\" margin=\"0,50,0,0\" mousechild=\"false\"");
  auto* hidden = new Control;
  blind->Add(hidden);
  root->Add(blind);
  MakeWindow(root, 200, 100);
  window_->PaintAll();
  EXPECT_EQ(window_->FindControlAt({75, 10}), over);  // both cover it: the later one is on top
  EXPECT_EQ(window_->FindControlAt({25, 10}), under);
  EXPECT_EQ(window_->FindControlAt({25, 75}), blind);
  over->SetMouseEnabled(false);
  EXPECT_EQ(window_->FindControlAt({75, 10}), under);
}

}  // namespace
}  // namespace ui
