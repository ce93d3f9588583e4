// Drop-down boxes: where the pop-up goes (below, above, its size, the monitor holding the
// combo), picking a row through the pop-up, SelectItem's refusals, the rows' ownership, and a
// combo destroyed while its pop-up is open. Headless: the pop-up is a headless window at the
// computed place; the live pop-up is driven under Xvfb by the gallery test.

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/combo.h"
#include "ui/controls/combo_wnd.h"
#include "ui/controls/list_container_element.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"

namespace ui {
namespace {

constexpr int kRowHeight = 30;

class ComboTest : public test::UiFixture {
 protected:
  void TearDown() override {
    CComboWnd::SetWorkAreaLookupForTesting(nullptr);
    // An open pop-up closes through posted messages once its combo is gone.
    window_.reset();
    RunPending();
    UiFixture::TearDown();
  }

  // A 180 x 30 combo at (10, top) of a 400 x 1040 headless window, with |rows| 30-px rows.
  Combo* MakeCombo(int rows, int top = 10, const std::wstring& attributes = L"") {
    auto* root = new VBox;
    root->SetAttribute(L"padding", L"10," + std::to_wstring(top) + L",0,0");
    auto* combo = new Combo;
    combo->ApplyAttributeString(L"width=\"180\" height=\"30\" " + attributes);
    for (int i = 0; i < rows; ++i) {
      auto* row = new ListContainerElement;
      row->SetFixedHeight(kRowHeight, false);
      row->SetText(L"row " + std::to_wstring(i));
      row->SetAttribute(L"normaltextcolor", L"red");
      combo->Add(row);
    }
    combo->AttachEventHandler(EventType::Select, [this](EventArgs* args) {
      selects_.push_back({static_cast<int>(args->wParam), static_cast<int>(args->lParam)});
      return true;
    });
    MakeWindow(root, 400, 1040);
    root->Add(combo);
    window_->PaintAll();
    return combo;
  }

  std::vector<std::pair<int, int>> selects_;
};

TEST_F(ComboTest, ThePopupGoesBelowOrAboveWithinTheDropBox) {
  const UiRect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    UiRect combo;
    UiSize dropBox;
    int rows;
    bool above;
    UiRect expected;
  };
  const Case cases[] = {
      {"3 rows: 92 px, 1 px below", {10, 10, 190, 40}, {0, 150}, 3, false, {10, 41, 190, 133}},
      {"10 rows at the bottom: above, 150 px",
       {10, 1000, 190, 1030},
       {0, 150},
       10,
       false,
       {10, 850, 190, 1000}},
      {"drop box 300 x 200", {10, 10, 190, 40}, {300, 200}, 10, false, {10, 41, 310, 241}},
      {"popuptop", {10, 500, 190, 530}, {0, 150}, 3, true, {10, 408, 190, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CComboWnd::Place(c.combo, c.dropBox, c.rows * kRowHeight, work, c.above), c.expected);
  }
}

TEST_F(ComboTest, ThePopupOpensAtTheComputedPlaceOnTheMonitorHoldingTheCombo) {
  // Two monitors side by side: the right one's work area ends higher up.
  std::vector<UiPoint> asked;
  CComboWnd::SetWorkAreaLookupForTesting([&asked](const UiPoint& p) {
    asked.push_back(p);
    return p.x < 1920 ? UiRect{0, 0, 1920, 1040} : UiRect{1920, 0, 3840, 700};
  });
  Combo* combo = MakeCombo(3, 600);
  int clicks = 0;
  combo->AttachEventHandler(EventType::Click, [&clicks](EventArgs*) {
    ++clicks;
    return true;
  });
  combo->Activate();
  EXPECT_EQ(clicks, 1);
  ASSERT_NE(combo->GetPopup(), nullptr);
  EXPECT_EQ(combo->GetPopup()->GetPlacement(), (UiRect{10, 631, 190, 723}));
  EXPECT_EQ(combo->GetListBox()->GetWindow(), combo->GetPopup());
  // Opening again while open does nothing.
  CComboWnd* popup = combo->GetPopup();
  combo->Activate();
  EXPECT_EQ(combo->GetPopup(), popup);
  combo->Deactivate();
  RunPending();
  EXPECT_EQ(combo->GetPopup(), nullptr);
  EXPECT_TRUE(selects_.empty());
  EXPECT_EQ(combo->GetListBox()->GetWindow(), nullptr);
  // The same combo on the right monitor: no room below there.
  window_->native()->SetWindowRect({1920, 0, 2320, 1040});
  combo->Activate();
  ASSERT_NE(combo->GetPopup(), nullptr);
  EXPECT_EQ(combo->GetPopup()->GetPlacement(), (UiRect{1930, 508, 2110, 600}));
  EXPECT_EQ(asked.back().x, 1920 + 100);
}

TEST_F(ComboTest, PickingARowClosesThePopupAndRaisesSelectFromTheCombo) {
  Combo* combo = MakeCombo(5);
  EXPECT_TRUE(combo->SelectItem(2));
  EXPECT_FALSE(combo->SelectItem(2));  // the current one: nothing
  EXPECT_FALSE(combo->SelectItem(5));
  EXPECT_FALSE(combo->SelectItem(-1));
  EXPECT_TRUE(selects_.empty());
  for (int pick : {2, 4}) {  // the current row too
    SCOPED_TRACE(pick);
    selects_.clear();
    combo->Activate();
    ASSERT_NE(combo->GetPopup(), nullptr);
    ASSERT_TRUE(combo->GetListBox()->SelectItem(pick, false, true));
    // Select comes at once, the pop-up goes with the posted messages.
    EXPECT_EQ(selects_, (std::vector<std::pair<int, int>>{{pick, -1}}));
    EXPECT_EQ(combo->GetCurSel(), pick);
    RunPending();
    EXPECT_EQ(combo->GetPopup(), nullptr);
    EXPECT_EQ(combo->GetListBox()->GetCount(), 5);
    EXPECT_EQ(selects_.size(), 1u);
  }
  // The combo paints the selected row's text; after RemoveAll none.
  window_->PaintAll();
  auto redness = [this](int x, int y) { return (Pixel(x, y) >> 16) & 0xFF; };
  bool red = false;
  for (int x = 10; x < 190 && !red; ++x) {
    for (int y = 10; y < 40 && !red; ++y) red = redness(x, y) >= 0xC0;
  }
  EXPECT_TRUE(red);
  std::vector<Control*> rows;
  rows.reserve(5);
  for (int i = 0; i < 5; ++i) rows.push_back(combo->GetListBox()->GetItemAt(i));
  combo->RemoveAll();
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetCount(), 0);
  window_->PaintAll();
  for (int x = 10; x < 190; ++x) {
    for (int y = 10; y < 40; ++y) ASSERT_LT(redness(x, y), 0x40u);
  }
  for (Control* row : rows) delete row;  // handed back to the caller
}

TEST_F(ComboTest, ACombosRowsGoWithItEvenWithThePopupOpen) {
  // Rows left in the list are deleted with the combo (ASan's leak check sees any left over).
  Combo* combo = MakeCombo(17);
  combo->Activate();
  ASSERT_NE(combo->GetPopup(), nullptr);
  // The settings window closing with the pop-up open: the combo goes first.
  auto* root = static_cast<Box*>(window_->GetRoot());
  root->SetDeferredDelete(false);
  ASSERT_TRUE(root->Remove(combo));
  RunPending();  // the abandoned pop-up closes on its own
  EXPECT_TRUE(selects_.empty());
}

TEST_F(ComboTest, ADropBoxSizeOfOneNumberOpensNothing) {
  Combo* combo = MakeCombo(3, 10, L"dropboxsize=\"300\"");
  EXPECT_EQ(combo->GetDropBoxSize(), (UiSize{300, 0}));
  combo->Activate();
  EXPECT_EQ(combo->GetPopup(), nullptr);
}

}  // namespace
}  // namespace ui
