// The layout arithmetic of boxes, deferred deletion of removed children and hit testing.

#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/core/box.h"
#include "ui/core/hbox.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/tile_box.h"
#include "ui/core/vbox.h"

namespace ui {

// Failures name the rectangle, not its bytes.
static void PrintTo(const UiRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Build makes a bare tree, enough for measuring; Arrange also puts it in a window and paints it,
// so that positions can be read. The returned children are in the order they were added and belong
// to their box, so they are valid only while it lives.
class LayoutTest : public test::UiFixture {
 protected:
  // A new box of |BoxType| with children made from attribute strings (put in |made|).
  template <typename BoxType>
  static Box* Build(const std::wstring& boxAttributes, const std::vector<std::wstring>& children,
                    std::vector<Control*>* made) {
    // Belongs to the caller, which hands it to a window or deletes it.
    auto* root = new BoxType;
    root->ApplyAttributeString(boxAttributes);
    for (const std::wstring& attributes : children) {
      auto* child = new Control;
      child->ApplyAttributeString(attributes);
      root->Add(child);
      made->push_back(child);
    }
    return root;
  }

  // The root of a w x h window, built as above; painted once.
  template <typename BoxType>
  std::vector<Control*> Arrange(const std::wstring& boxAttributes,
                                const std::vector<std::wstring>& children, int w, int h) {
    std::vector<Control*> made;
    MakeWindow(Build<BoxType>(boxAttributes, children, &made), w, h);
    window_->PaintAll();
    return made;
  }
};

// The stacking layouts are one algorithm on two axes: every case below is written for the
// horizontal layout and run again, transposed, on the vertical one.
struct StackCase {
  const char* what;
  const wchar_t* box;
  std::vector<const wchar_t*> children;
  // Window size as the horizontal run uses it; the vertical run swaps the two numbers.
  UiSize size;
  // One rectangle per child, in the order of the children.
  std::vector<UiRect> expected;
};

// The same case across the other axis: widths become heights, left and right become top and
// bottom, and margins and paddings swap their horizontal and vertical sides.
std::wstring Transposed(const std::wstring& attributes) {
  // Each pair is listed in both directions, so transposing twice gives the first string back.
  // Names not listed, such as childmargin, stay as they are, since that gap follows the box's own
  // axis.
  static const std::map<std::wstring, std::wstring> kNames = {
      {L"width", L"height"},       {L"height", L"width"},       {L"minwidth", L"minheight"},
      {L"minheight", L"minwidth"}, {L"maxwidth", L"maxheight"}, {L"maxheight", L"maxwidth"},
      {L"halign", L"valign"},      {L"valign", L"halign"}};
  // "center" is absent because it reads the same on both axes.
  static const std::map<std::wstring, std::wstring> kAligns = {
      {L"left", L"top"}, {L"top", L"left"}, {L"right", L"bottom"}, {L"bottom", L"right"}};
  std::wstring out;
  std::wistringstream pairs(attributes);
  std::wstring pair;
  // Pairs are split at white space, so a value in these cases must not contain a space.
  while (pairs >> pair) {
    const size_t equals = pair.find(L'=');
    std::wstring name = pair.substr(0, equals);
    // Drops the equals sign and both quotes. For width="10" the sign is at 5 and the length is 10,
    // so two characters are taken from position 7: 10.
    std::wstring value = pair.substr(equals + 2, pair.size() - equals - 3);
    if (name == L"margin" || name == L"padding") {
      const std::vector<int> n = ReadNumberList(value, 4);
      // Left, top, right, bottom becomes top, left, bottom, right: 3,4,6,1 turns into 4,3,1,6.
      value = std::to_wstring(n[1]) + L"," + std::to_wstring(n[0]) + L"," + std::to_wstring(n[3]) +
              L"," + std::to_wstring(n[2]);
    }
    // Looked up by value whatever the attribute is called; numbers are not in the table and pass
    // through.
    if (auto align = kAligns.find(value); align != kAligns.end()) value = align->second;
    if (auto swapped = kNames.find(name); swapped != kNames.end()) name = swapped->second;
    if (!out.empty()) out += L' ';
    out.append(name).append(L"=\"").append(value).append(L"\"");
  }
  return out;
}

// Mirrors the rectangle on the diagonal: {2, 0, 12, 20} becomes {0, 2, 20, 12}.
UiRect Transposed(const UiRect& r) { return {r.top, r.left, r.bottom, r.right}; }

// The attribute strings of a case on one axis: as written, or transposed for the vertical one.
std::vector<std::wstring> OnAxis(bool vertical, const std::vector<const wchar_t*>& attributes) {
  std::vector<std::wstring> out;
  out.reserve(attributes.size());
  for (const wchar_t* a : attributes) out.push_back(vertical ? Transposed(a) : a);
  return out;
}

// In the case with trailing margins the second child ends at 30; its right margin of 6 and the
// child margin of 5 put the third at 41. The centred child has the span from 4 to 40 after its top
// margin, so its 10 pixels sit at 17 to 27.
TEST_F(LayoutTest, StackingPlacesChildrenAlikeOnBothAxes) {
  // The share is worked out once, before limits apply. With a minimum of 80 in a width of 100, the
  // fixed 10 leaves 90, a share of 45: the first child takes 80, the second still gets 45, and the
  // last ends at 135, outside the box. With a maximum of 30 the share is 50, so the second child
  // ends at 80 and 20 pixels stay empty.
  const StackCase cases[] = {
      {"two stretchers share evenly",
       L"",
       {L"", L""},
       {100, 10},
       {{0, 0, 50, 10}, {50, 0, 100, 10}}},
      {"the first stretcher takes the odd pixel",
       L"",
       {L"", L""},
       {101, 10},
       {{0, 0, 51, 10}, {51, 0, 101, 10}}},
      {"fixed sizes and child margins come off before the share",
       L"childmargin=\"5\"",
       {L"width=\"10\"", L"width=\"20\"", L""},
       {100, 20},
       {{0, 0, 10, 20}, {15, 0, 35, 20}, {40, 0, 100, 20}}},
      {"margins, child margins and padding make the gaps",
       L"childmargin=\"5\" padding=\"2,0,0,0\"",
       {L"width=\"10\"", L"width=\"10\" margin=\"3,4,0,0\"", L"width=\"10\""},
       {100, 20},
       {{2, 0, 12, 20}, {20, 4, 30, 20}, {35, 0, 45, 20}}},
      {"padding on every side and trailing margins",
       L"childmargin=\"5\" padding=\"2,3,4,5\"",
       {L"width=\"10\"", L"width=\"10\" margin=\"3,4,6,1\"", L"width=\"10\""},
       {100, 40},
       {{2, 3, 12, 35}, {20, 7, 30, 34}, {41, 3, 51, 35}}},
      {"a minimum above the share wins and pushes later children on",
       L"",
       {L"minwidth=\"80\"", L"", L"width=\"10\""},
       {100, 10},
       {{0, 0, 80, 10}, {80, 0, 125, 10}, {125, 0, 135, 10}}},
      {"a maximum below the share keeps the rest unshared",
       L"",
       {L"maxwidth=\"30\"", L""},
       {100, 10},
       {{0, 0, 30, 10}, {30, 0, 80, 10}}},
      {"across the axis: fixed sizes placed by their alignment and margins",
       L"",
       {L"width=\"10\" height=\"10\" valign=\"top\"",
        L"width=\"10\" height=\"10\" valign=\"center\" margin=\"0,4,0,0\"",
        L"width=\"10\" height=\"10\" valign=\"bottom\" margin=\"0,0,0,2\""},
       {100, 40},
       {{0, 0, 10, 10}, {10, 17, 20, 27}, {20, 28, 30, 38}}},
  };
  for (const StackCase& c : cases) {
    for (bool vertical : {false, true}) {
      // Names the case and the axis in a failure, because both runs go through the same checks.
      SCOPED_TRACE(std::string(c.what) + (vertical ? " (vertical)" : " (horizontal)"));
      const std::wstring box = OnAxis(vertical, {c.box})[0];
      const std::vector<std::wstring> children = OnAxis(vertical, c.children);
      // The window is transposed along with the attributes: a 100 x 20 case runs as 20 x 100 in
      // the vertical box.
      const std::vector<Control*> kids = vertical
                                             ? Arrange<VBox>(box, children, c.size.cy, c.size.cx)
                                             : Arrange<HBox>(box, children, c.size.cx, c.size.cy);
      for (size_t i = 0; i < kids.size(); ++i) {
        const UiRect want = vertical ? Transposed(c.expected[i]) : c.expected[i];
        EXPECT_EQ(kids[i]->GetPos(), want) << "child " << i;
      }
    }
  }
}

// An auto-sized box asks for its children's sizes and margins along the axis, the largest across
// it, the child margins between them and its padding.
TEST_F(LayoutTest, StackingMeasuresAlikeOnBothAxes) {
  const wchar_t* kBox = L"width=\"auto\" height=\"auto\" childmargin=\"5\" padding=\"1,2,3,4\"";
  // The third child is hidden and must add neither its size nor another child margin. If it
  // counted, the length would be 62 instead of 42, and its height of 15 would beat the second
  // child's 1 + 9 + 3.
  const std::vector<const wchar_t*> kChildren = {L"width=\"10\" height=\"7\" margin=\"1,0,2,0\"",
                                                 L"width=\"20\" height=\"9\" margin=\"0,1,0,3\"",
                                                 L"width=\"15\" height=\"15\" visible=\"false\""};
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    const std::wstring box = OnAxis(vertical, {kBox})[0];
    const std::vector<std::wstring> children = OnAxis(vertical, kChildren);
    std::vector<Control*> made;
    // No window takes this tree, so the test owns it.
    std::unique_ptr<Box> root(vertical ? Build<VBox>(box, children, &made)
                                       : Build<HBox>(box, children, &made));
    // Along: 1 + 10 + 2, 5, 20, padding 1 + 3. Across: 1 + 9 + 3, padding 2 + 4.
    const UiSize want = vertical ? UiSize{19, 42} : UiSize{42, 19};
    EXPECT_EQ(root->MeasureSize({500, 500}), want);
  }
}

TEST_F(LayoutTest, TilesSpreadEachRowsLeftoverOverItsFirstTiles) {
  std::vector<Control*> kids = Arrange<TileBox>(
      L"itemsize=\"100,20\"",
      {L"height=\"20\"", L"height=\"20\"", L"height=\"20\"", L"height=\"20\"", L"height=\"20\""},
      350, 100);
  // 350 pixels hold three tiles of 100 and leave 50: 16 more for each tile, and the 2 left over go
  // to the first two. That gives 117 + 117 + 116 = 350. The fourth tile opens the second row,
  // where the spreading starts again, so it is 117 wide although that row holds just two tiles.
  const int widths[] = {117, 117, 116, 117};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kids[i]->GetPos().Width(), widths[i]) << i;
  EXPECT_EQ(kids[3]->GetPos().left, 0);
  EXPECT_EQ(kids[3]->GetPos().top, 20);
  EXPECT_EQ(kids[1]->GetPos().left, 117);
}

TEST_F(LayoutTest, ZeroColumnsIsIgnored) {
  auto* box = new TileBox;
  // Zero is dropped and the count stays at 1, whereas the 3 set below is taken.
  box->SetAttribute(L"columns", L"0");
  EXPECT_EQ(static_cast<TileLayout*>(box->GetLayout())->GetColumns(), 1);
  box->SetAttribute(L"columns", L"3");
  EXPECT_EQ(static_cast<TileLayout*>(box->GetLayout())->GetColumns(), 3);
  // The box was not put in a window, so the test deletes it.
  delete box;
}

// An auto box without visible children measures its padding (not -9999 plus it).
TEST_F(LayoutTest, AnEmptyAutoBoxMeasuresItsPadding) {
  // Runs once with no child at all and once with a single hidden one; both must measure the same.
  for (bool hiddenChild : {false, true}) {
    VBox box;
    box.ApplyAttributeString(L"width=\"auto\" height=\"auto\" padding=\"3,4,5,6\"");
    if (hiddenChild) {
      auto* child = new Control;
      child->SetVisible(false);
      box.Add(child);
    }
    // Left 3 plus right 5 is 8, top 4 plus bottom 6 is 10.
    EXPECT_EQ(box.MeasureSize({500, 500}), (UiSize{8, 10})) << hiddenChild;
  }
}

TEST_F(LayoutTest, AHiddenBoxHidesANewChildUntilShown) {
  auto* root = new VBox;
  auto* inner = new VBox;
  root->Add(inner);
  MakeWindow(root);
  // Hiding comes before the child is added, so the child has to take over the hidden state as it
  // joins; no later SetVisible call tells it. Its own setting is untouched, which is why showing
  // the box is enough to show it.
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
  // The flag expires when the control is destroyed, so the test can watch for that without
  // touching a pointer that may be dead.
  std::weak_ptr<base::WeakFlag> alive = child->GetWeakFlag();
  EXPECT_TRUE(root->Remove(child));
  // The pointer is still valid here because deletion waits for the message. A second removal finds
  // no such child and must not queue it again, hence the count of 1 below.
  EXPECT_FALSE(root->Remove(child));
  EXPECT_FALSE(alive.expired());
  EXPECT_EQ(window_->pendingDeleteCount(), 1u);
  // Handles the waiting messages, among them the one that deletes the queued controls.
  RunPending();
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(window_->pendingDeleteCount(), 0u);
}

TEST_F(LayoutTest, ReplacingTheRootKeepsTheOldTreeUntilThePendingDeleteMessage) {
  auto* first = new VBox;
  MakeWindow(first);
  std::weak_ptr<base::WeakFlag> alive = first->GetWeakFlag();
  // Setting no root returns false, yet the old tree is let go: it is alive until the messages run
  // and gone afterwards.
  EXPECT_FALSE(window_->SetRoot(nullptr));
  EXPECT_FALSE(alive.expired());
  RunPending();
  EXPECT_TRUE(alive.expired());
}

// In the 200 x 100 window the margins give under (0, 0, 100, 50), over (50, 0, 200, 50) and blind
// (0, 50, 200, 100). The point (75, 10) therefore lies in the first two, and (25, 75) in blind
// alone.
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
  // Despite its name this control is visible. It lies inside blind, whose mousechild="false" keeps
  // the search from going down to it, so blind itself is the answer.
  auto* hidden = new Control;
  blind->Add(hidden);
  root->Add(blind);
  MakeWindow(root, 200, 100);
  // Arranges the tree, so that the points below are tested against final positions.
  window_->PaintAll();
  EXPECT_EQ(window_->FindControlAt({75, 10}), over);  // both cover it: the later one is on top
  EXPECT_EQ(window_->FindControlAt({25, 10}), under);
  EXPECT_EQ(window_->FindControlAt({25, 75}), blind);
  // A control with the mouse disabled is passed over, and the search goes on to the one beneath
  // it.
  over->SetMouseEnabled(false);
  EXPECT_EQ(window_->FindControlAt({75, 10}), under);
}

}  // namespace
}  // namespace ui
