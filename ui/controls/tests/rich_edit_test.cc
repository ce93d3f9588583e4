// The rich edit in a headless window, its text laid out by the fixed-advance fake and its timers
// on a fake clock: the speed-field shape from a skin, Return/Tab/wheel by the key rules,
// TextChange (once per change, the settings window's re-entrant clamp), pastes through the
// number filter that leave the clipboard alone, the blinking caret, prompt and alignment pixels,
// read-only and disabled looks, and the multi-line bar.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "platform/clipboard.h"
#include "platform/window_constants.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/on_screen_keyboard_manager.h"
#include "ui/controls/rich_edit.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/tests/fake_text_layout.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"
#include "ui/render/timer_manager.h"

namespace ui {
namespace {

using test::FakeTextLayout;

// The fake clock counts microseconds while the tests speak in milliseconds: 500 ms moves it by
// 500000.
constexpr int64_t kUsPerMs = 1000;
// Opaque ARGB colours the pixel checks search for: black for text and caret, red for the prompt,
// grey for disabled text.
constexpr UiColor kBlack = 0xFF000000;
constexpr UiColor kRed = 0xFFFF0000;
constexpr UiColor kGrey = 0xFF808080;

// The speed edit of the settings window.
constexpr const wchar_t* kSpeedEdit =
    L"name=\"speed\" width=\"120\" height=\"30\" number=\"true\" multiline=\"false\" "
    L"rich=\"false\" wantreturnmsg=\"true\" align=\"hcenter,vcenter\" normaltextcolor=\"text\" "
    L"disabledtextcolor=\"textgrey\" prompttext=\"KB/s\" promptcolor=\"red\"";

// The fake layout, remembering the text it was given to show.
class RecordingLayout : public FakeTextLayout {
 public:
  // Copies the string before the fake lays it out, so a test can compare what is displayed with
  // what GetText returns.
  void SetText(const std::wstring& text) override {
    shown = text;
    FakeTextLayout::SetText(text);
  }
  std::wstring shown;
};

// Input goes straight to a control through Send, time moves only through Tick, and results are
// read from the control's state, from the event counters or, through CountColor, from painted
// pixels. The key state, clipboard and text layout are replaced by hooks that SetUp installs
// before an edit exists.
class RichEditTest : public test::UiFixture {
 protected:
  // The clock callback reads nowUs_ and the second callback does nothing, so due timers run when
  // Tick polls for them.
  RichEditTest() : timers_([this] { return nowUs_; }, [](int64_t) {}) {}

  // The hooks are static, not tied to one edit. The key-state hook looks a key up in down_, which
  // is how a test holds Ctrl or Shift.
  void SetUp() override {
    UiFixture::SetUp();
    RegisterBuiltinControls();
    platform::SetClipboardForTesting(&clipboard_);
    RichEdit::SetKeyStateForTesting([this](int key) { return down_.count(key) != 0; });
    RichEdit::SetTextLayoutFactoryForTesting([] { return std::make_unique<FakeTextLayout>(); });
  }
  // The window goes first, so its controls are destroyed while the timers, clipboard and hooks
  // they use still exist. The hooks are then cleared because the key-state one captures this
  // fixture, which is about to go.
  void TearDown() override {
    window_.reset();
    RichEdit::SetTextLayoutFactoryForTesting(nullptr);
    RichEdit::SetKeyStateForTesting(nullptr);
    platform::SetClipboardForTesting(nullptr);
    UiFixture::TearDown();
  }

  // An edit with `attributes` (and a plain second control to move the focus to) in a 200 x 100
  // window, painted once.
  RichEdit* MakeEdit(const std::wstring& attributes, bool focus = true) {
    auto* root = new VBox;
    auto* edit = new RichEdit;
    // Set before the edit joins a window, so that timers it starts from there on run on the fake
    // clock.
    edit->SetTimerManagerForTesting(&timers_);
    edit->ApplyAttributeString(attributes);
    root->Add(edit);
    other_ = new Control;
    root->Add(other_);
    MakeWindow(root, 200, 100);
    window_->PaintAll();
    // The handlers are attached after the attributes and the first paint, so text set by a
    // text="..." attribute is not counted. The counters are not reset here: a test that calls
    // MakeEdit again carries them over.
    edit->AttachEventHandler(EventType::TextChange, [this](EventArgs*) {
      ++textChanges_;
      return true;
    });
    edit->AttachEventHandler(EventType::Return, [this](EventArgs*) {
      ++returns_;
      return true;
    });
    edit->AttachEventHandler(EventType::Tab, [this](EventArgs*) {
      ++tabs_;
      return true;
    });
    // Tests that measure black ink pass focus = false, because a focused edit also paints a black
    // caret, which would add to the count and widen the box.
    if (focus) window_->SetFocusedControl(edit);
    return edit;
  }

  // Calls HandleEvent directly, without the window's own routing or focus checks. keyChar holds
  // only the low 16 bits: U+1F600 becomes 0xF600 there, and the whole character survives only in
  // wParam.
  void Send(Control* target, EventType type, std::uintptr_t wParam = 0, UiPoint point = {}) {
    EventArgs args;
    args.type = type;
    args.sender = target;
    args.wParam = wParam;
    args.keyChar = static_cast<char16_t>(wParam);
    args.mousePoint = point;
    target->HandleEvent(&args);
  }
  // A line break is the Return key, as on a keyboard.
  void Type(RichEdit* edit, const std::u32string& text) {
    for (char32_t c : text) {
      if (c == U'\n')
        Key(edit, platform::VK_RETURN);
      else
        Send(edit, EventType::Char, c);
    }
  }
  // The modifiers are held for this one KeyDown and released afterwards, which also drops keys a
  // test put into down_ by hand. No Char follows, so 'V' here acts as a shortcut key and not as
  // typed text.
  void Key(RichEdit* edit, int vk, const std::set<int>& modifiers = {}) {
    down_ = modifiers;
    Send(edit, EventType::KeyDown, static_cast<std::uintptr_t>(vk));
    down_.clear();
  }
  // Advances the clock, then polls once. Work that moves in steps needs many short ticks instead
  // of one long one. The widening to int64_t comes before the multiplication, so a large ms cannot
  // wrap.
  void Tick(unsigned ms) {
    nowUs_ += int64_t{ms} * kUsPerMs;
    timers_.Poll();
  }
  // Painted pixels of `color` inside `rect`, and their bounding box.
  int CountColor(const UiRect& rect, UiColor color, UiRect* box = nullptr) {
    // Repaints first, so the count reflects the edit's state now and not at the last paint.
    window_->PaintAll();
    int count = 0;
    // Starts inside out, so the first match sets all four sides. With no match it stays that way,
    // which is why callers assert a count above 0 before they use the box.
    UiRect found{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        // Text is drawn at alpha 254, so premultiplied channels may be one below.
        const uint32_t p = Pixel(x, y);
        // A tolerance of 2 per channel: for grey, 0x80 or 128, the values 126 to 130 pass.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        // The alpha test rejects transparent pixels, whose premultiplied channels are all 0 and
        // would otherwise pass for black.
        if ((p >> 24) < 0xF0 || !near(ColorRed(p), ColorRed(color)) ||
            !near(ColorGreen(p), ColorGreen(color)) || !near(ColorBlue(p), ColorBlue(color))) {
          continue;
        }
        ++count;
        // Right and bottom are exclusive, hence the + 1: a single match at x = 7 gives left 7 and
        // right 8.
        found = {std::min(found.left, x), std::min(found.top, y), std::max(found.right, x + 1),
                 std::max(found.bottom, y + 1)};
      }
    }
    if (box) *box = found;
    return count;
  }

  // Declared before timers_, whose clock callback reads it, so it is initialised first.
  int64_t nowUs_ = 0;
  TimerManager timers_;
  platform::MemoryClipboard clipboard_;
  std::set<int> down_;
  // The second control of the latest MakeEdit call; focus is moved here to take it from the edit.
  Control* other_ = nullptr;
  int textChanges_ = 0;
  int returns_ = 0;
  int tabs_ = 0;
  // Points into the RecordingLayout made last and is valid only while that layout lives. Set by
  // the password test's factory.
  std::wstring* shown_ = nullptr;
};

TEST_F(RichEditTest, SkinBuilderMakesTheSpeedEdit) {
  window_ = std::make_unique<Window>();
  ASSERT_TRUE(window_->CreateHeadless(200, 100));
  SkinBuilder builder;
  // release() gives up the unique_ptr's ownership, since SetRoot is handed a raw pointer.
  Control* root =
      builder
          .Create(std::wstring(L"<Window><VBox><RichEdit ") + kSpeedEdit + L"/></VBox></Window>",
                  nullptr, window_.get())
          .release();
  ASSERT_TRUE(root);
  window_->SetRoot(root);
  auto* edit = dynamic_cast<RichEdit*>(window_->FindControlByName(L"speed"));
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->IsNumberOnly());
  EXPECT_FALSE(edit->style().multiline);
  EXPECT_EQ(edit->style().halign, kDtCenter);
  // 1 stands for vcenter; an edit whose align value is not understood reports 0.
  EXPECT_EQ(edit->verticalAlignment(), 1);
  EXPECT_TRUE(edit->IsInitialised());
}

TEST_F(RichEditTest, NumberAndScrollBarStyleAreSeparateFlags) {
  RichEdit* edit = MakeEdit(L"number=\"true\" vscrollbar=\"false\" multiline=\"false\"");
  EXPECT_TRUE(edit->IsNumberOnly());
  // number="true" turns on the digit filter alone and must leave this scroll bar style off. The
  // filter then drops the x of "4x2".
  EXPECT_FALSE(edit->style().disableNoScroll);
  Type(edit, U"4x2");
  EXPECT_EQ(edit->GetUtf8Text(), "42");
}

TEST_F(RichEditTest, EnterRaisesReturnByTheKeyRules) {
  struct Case {
    bool wantReturnMsg;
    bool wantCtrl;
    std::set<int> modifiers;
    bool returnRaised;
  };
  const int ctrl = platform::VK_CONTROL;
  const int shift = platform::VK_SHIFT;
  // Return is raised only if wantreturnmsg is set and the held modifiers are exactly the ones
  // asked for: none without returnmsgwantctrl, Ctrl alone with it. The last case shows that
  // Ctrl+Shift does not count as Ctrl.
  const Case cases[] = {
      {true, false, {}, true},      {true, false, {shift}, false},
      {true, false, {ctrl}, false}, {true, true, {}, false},
      {true, true, {shift}, false}, {true, true, {ctrl}, true},
      {false, false, {}, false},    {false, false, {ctrl}, false},
      {false, true, {ctrl}, false}, {true, true, {ctrl, shift}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wantreturnmsg " << c.wantReturnMsg << " wantctrl "
                                    << c.wantCtrl << " modifiers " << c.modifiers.size());
    // A new edit for each case, so the text starts empty and a line break from an earlier case
    // cannot show up in this one.
    RichEdit* edit = MakeEdit(std::wstring(L"multiline=\"true\" wantreturnmsg=\"") +
                              (c.wantReturnMsg ? L"true" : L"false") + L"\" returnmsgwantctrl=\"" +
                              (c.wantCtrl ? L"true" : L"false") + L"\"");
    returns_ = 0;
    Key(edit, platform::VK_RETURN, c.modifiers);
    EXPECT_EQ(returns_, c.returnRaised ? 1 : 0);
    // A key the edit did not turn into Return reached the engine: a line break.
    EXPECT_EQ(edit->GetText(), c.returnRaised ? L"" : L"\n");
  }
}

TEST_F(RichEditTest, SyntheticReturnTabAndCtrlWheel) {
  RichEdit* edit = MakeEdit(kSpeedEdit);
  // The settings window raises a KeyDown Return of its own.
  edit->RaiseEvent(EventType::KeyDown, platform::VK_RETURN);
  EXPECT_EQ(returns_, 1);

  RichEdit* plain = MakeEdit(L"wanttab=\"false\" multiline=\"true\"");
  // The Tab comes as a character while the key state reports the Tab key held. With wanttab off
  // the edit must raise Tab and insert nothing.
  down_ = {platform::VK_TAB};
  Send(plain, EventType::Char, U'\t');
  down_.clear();
  EXPECT_EQ(tabs_, 1);
  EXPECT_EQ(plain->GetText(), L"");

  RichEdit* tall = MakeEdit(L"multiline=\"true\" vscrollbar=\"true\" height=\"40\"");
  Type(tall, U"1\n2\n3\n4\n5\n6");
  // Typing left the caret's line in view at the bottom. From the top, a wheel turn downwards
  // (-120) has room to move, so a position still at 0 proves that it was ignored.
  tall->SetScrollPos({0, 0});
  down_ = {platform::VK_CONTROL};
  Send(tall, EventType::ScrollWheel, static_cast<std::uintptr_t>(-120));
  down_.clear();
  // Gives a scroll that runs on timers the time to show itself before the position is checked.
  Tick(1000);
  EXPECT_EQ(tall->GetScrollPos().y, 0) << "Ctrl+wheel is ignored";
}

TEST_F(RichEditTest, TextChangeOncePerChangeAndTheSettingsClampEnds) {
  RichEdit* edit = MakeEdit(kSpeedEdit);
  Type(edit, U"12");
  EXPECT_EQ(textChanges_, 2);
  edit->SetText(L"12");
  EXPECT_EQ(textChanges_, 2) << "same text";
  // The settings window's handler writes the clamped value back from inside TextChange.
  edit->AttachEventHandler(EventType::TextChange, [edit](EventArgs*) {
    const std::string text = edit->GetUtf8Text();
    // The empty check is needed because std::stol throws on an empty string, and SetText(L"")
    // below raises TextChange with one. The recursion ends by itself: 9999 passes, the fifth 9
    // makes 99999, the handler writes 10240, and the nested call finds 10240 not above the limit.
    if (!text.empty() && std::stol(text) > 10240) edit->SetUtf8Text("10240");
    return true;
  });
  edit->SetText(L"");
  Type(edit, U"99999");
  EXPECT_EQ(edit->GetUtf8Text(), "10240");
  // The caret stands after the fifth digit of the clamped value, so further typing would continue
  // at its end.
  EXPECT_EQ(edit->host()->engine()->GetCaret(), 5u);

  // Before joining a window the text is the initial text, and nobody hears of it.
  auto* loose = new RichEdit;
  loose->SetText(L"initial");
  int looseChanges = 0;
  loose->AttachEventHandler(EventType::TextChange, [&looseChanges](EventArgs*) {
    ++looseChanges;
    return true;
  });
  // The cast holds because MakeEdit made the root a VBox. Joining the window is what turns the
  // stored initial text into the edit's content.
  static_cast<Box*>(window_->GetRoot())->Add(loose);
  EXPECT_EQ(loose->GetText(), L"initial");
  EXPECT_EQ(looseChanges, 0);
  loose->SetText(L"replaced");
  EXPECT_EQ(loose->GetText(), L"replaced");
  EXPECT_EQ(looseChanges, 1);
}

TEST_F(RichEditTest, PasteKeysFilterDigitsAndNeverWriteTheClipboard) {
  RichEdit* edit = MakeEdit(kSpeedEdit);
  clipboard_.SetText(L"a1b2");
  // Taken after the test's own SetText, so any difference later would come from the edit.
  const int writes = clipboard_.writes();
  Key(edit, 'V', {platform::VK_CONTROL});
  EXPECT_EQ(edit->GetText(), L"12");
  // The caret stands behind the first paste, so the filtered "12" is appended to give "1212".
  Key(edit, platform::VK_INSERT, {platform::VK_SHIFT});
  EXPECT_EQ(edit->GetText(), L"1212");
  EXPECT_EQ(clipboard_.GetText(), L"a1b2");
  EXPECT_EQ(clipboard_.writes(), writes);
  // Copy takes the selection.
  Key(edit, 'A', {platform::VK_CONTROL});
  Key(edit, 'C', {platform::VK_CONTROL});
  EXPECT_EQ(clipboard_.GetText(), L"1212");
}

TEST_F(RichEditTest, CaretBlinksEvery500MsAndStopsWithTheFocus) {
  RichEdit* edit = MakeEdit(kSpeedEdit);
  EXPECT_TRUE(edit->IsCaretOn());
  // Measured while the edit is empty, so no black text can lie in the one-pixel column and every
  // black pixel there belongs to the caret.
  const UiPoint caret = edit->GetCaretPos();
  const UiRect column{caret.x, caret.y, caret.x + 1, caret.y + edit->GetCaretSize().cy};
  EXPECT_GT(CountColor(column, kBlack), 0) << "caret drawn";
  // 499 ms and then 1 ms pin the switch to exactly 500 ms.
  Tick(499);
  EXPECT_TRUE(edit->IsCaretOn());
  Tick(1);
  EXPECT_FALSE(edit->IsCaretOn());
  EXPECT_EQ(CountColor(column, kBlack), 0);
  Tick(500);
  EXPECT_TRUE(edit->IsCaretOn());
  Type(edit, U"12");
  Key(edit, 'A', {platform::VK_CONTROL});
  EXPECT_FALSE(edit->IsCaretOn()) << "hidden while text is selected";
  // End drops the selection, which brings the caret back.
  Key(edit, platform::VK_END);
  EXPECT_TRUE(edit->IsCaretOn());
  window_->SetFocusedControl(other_);
  EXPECT_FALSE(edit->IsCaretOn());
  // Four half periods cover both phases of a blink, so a timer left running would show the caret
  // in at least one of them.
  for (int i = 0; i < 4; ++i) {
    Tick(500);
    EXPECT_FALSE(edit->IsCaretOn()) << "no blink after the focus left";
  }
  window_->SetFocusedControl(edit);
  EXPECT_TRUE(edit->IsCaretOn());
  window_.reset();
  Tick(500);  // nothing runs for an edit that is gone (ASan watches)
  Tick(500);
}

TEST_F(RichEditTest, PromptShowsOnlyWhenEmptyWithAPromptColour) {
  RichEdit* edit = MakeEdit(kSpeedEdit, /*focus=*/false);
  // The edit's own rectangle: it is the first child of the root and sits at the window's top left
  // corner. The edits made further down have the same size and place.
  const UiRect area{0, 0, 120, 30};
  EXPECT_GT(CountColor(area, kRed), 0) << "prompt while empty";
  edit->SetText(L"7");
  EXPECT_EQ(CountColor(area, kRed), 0) << "gone with the first digit";

  MakeEdit(L"width=\"120\" height=\"30\" prompttext=\"KB/s\"", false);
  EXPECT_EQ(CountColor(area, kRed), 0) << "no prompt colour, no prompt";

  MakeEdit(L"width=\"120\" height=\"30\" prompttext=\"KB/s\" promptcolor=\"red\" readonly=\"true\"",
           false);
  EXPECT_EQ(CountColor(area, kRed), 0) << "a read-only edit shows no prompt";
}

TEST_F(RichEditTest, AlignmentPlacesInkHitTestAndCaretAlike) {
  // hcenter,vcenter: "42" is two 10 px cells, ink 6 px wide, 10 px high.
  RichEdit* edit = MakeEdit(kSpeedEdit, false);
  edit->SetText(L"42");
  UiRect ink;
  ASSERT_GT(CountColor({0, 0, 120, 30}, kBlack, &ink), 0);
  const int textWidth = 2 * FakeTextLayout::kAdvance;
  // (120 - 20) / 2 puts the first cell at x = 50; the tolerance of 1 allows for rounding.
  EXPECT_NEAR(ink.left, (120 - textWidth) / 2.0, 1);
  EXPECT_NEAR(ink.top, (30 - FakeTextLayout::kLineHeight) / 2.0 + FakeTextLayout::kInkTop, 1);

  // bottom: text, hit test and caret all move down by the free height.
  edit = MakeEdit(L"width=\"120\" height=\"30\" align=\"bottom\" text=\"ab\"", false);
  ASSERT_GT(CountColor({0, 0, 120, 30}, kBlack, &ink), 0);
  EXPECT_EQ(ink.top, 30 - FakeTextLayout::kLineHeight + FakeTextLayout::kInkTop);
  // x = 11 lies just past the first 10 px cell, so the caret goes between "a" and "b", index 1. y
  // = 25 lies in the line only where bottom alignment has moved it.
  Send(edit, EventType::ButtonDown, 0, {11, 25});
  Send(edit, EventType::ButtonUp, 0, {11, 25});
  EXPECT_EQ(edit->host()->engine()->GetCaret(), 1u);
  EXPECT_EQ(edit->GetCaretPos().y, 30 - FakeTextLayout::kLineHeight);
}

TEST_F(RichEditTest, CentredTextTallerThanItsAreaStartsAtTheTop) {
  // Moving it up by half the overflow would hide the first line for good.
  RichEdit* edit =
      MakeEdit(L"width=\"120\" height=\"30\" multiline=\"true\" align=\"vcenter\"", false);
  edit->SetText(L"1\n2\n3");
  edit->host()->engine()->SetSelection(0, 0);  // the view follows the caret to the first line
  // Plain centring would give (30 - text height) / 2, which is negative for text taller than 30;
  // the top has to stop at 0.
  EXPECT_EQ(edit->host()->GetControlRect().top, 0);
  UiRect ink;
  ASSERT_GT(CountColor({0, 0, 120, 30}, kBlack, &ink), 0);
  EXPECT_EQ(ink.top, FakeTextLayout::kInkTop);
}

TEST_F(RichEditTest, DisabledColourAndReadOnlyLooks) {
  RichEdit* edit = MakeEdit(kSpeedEdit, false);
  edit->SetText(L"42");
  EXPECT_GT(CountColor({0, 0, 120, 30}, kBlack), 0);
  edit->SetEnabled(false);
  // The same text in the same area changes from black to grey entirely, and the disabled edit also
  // leaves the tab order.
  EXPECT_EQ(CountColor({0, 0, 120, 30}, kBlack), 0);
  EXPECT_GT(CountColor({0, 0, 120, 30}, kGrey), 0);
  EXPECT_EQ(edit->GetTabStopFlags(), 0);

  // Focused, unlike the edit above, so that moving the focus to other_ is a real loss of focus and
  // collapses the selection.
  RichEdit* ro = MakeEdit(L"width=\"120\" height=\"30\" readonly=\"true\" text=\"read me\"");
  Send(ro, EventType::InternalDoubleClick, 0, {5, 5});
  EXPECT_EQ(ro->GetSelectedText(), L"read me") << "a double click selects everything";
  window_->SetFocusedControl(other_);
  EXPECT_EQ(ro->GetSelectedText(), L"") << "selection collapsed on losing focus";
}

TEST_F(RichEditTest, MultiLineBarFollowsTheText) {
  RichEdit* edit = MakeEdit(L"width=\"120\" height=\"40\" multiline=\"true\" vscrollbar=\"true\"");
  ScrollBar* bar = edit->GetVScrollBar();
  ASSERT_TRUE(bar);
  Type(edit, U"1\n2");
  EXPECT_EQ(bar->GetScrollRange(), 0) << "two lines fit";
  Type(edit, U"\n3\n4");
  // The range is the part of the text that does not fit: the height of four lines less the 40 px
  // of the edit.
  EXPECT_EQ(bar->GetScrollRange(), 4 * FakeTextLayout::kLineHeight - 40);
  EXPECT_EQ(bar->GetPos().left, 120 - bar->GetFixedWidth()) << "laid out beside the text";
  // The text area ends where the bar begins, so text is never laid out underneath it.
  EXPECT_EQ(edit->host()->GetClientRect().right, 120 - bar->GetFixedWidth());
  // Four Backspaces remove "4", a break, "3" and a break, which leaves the "1\n2" that fitted
  // before.
  for (int i = 0; i < 4; ++i) Key(edit, platform::VK_BACK);
  EXPECT_EQ(bar->GetScrollRange(), 0) << "deleted until it fits";
  EXPECT_FALSE(bar->IsVisible());
}

TEST_F(RichEditTest, InputMethodSpotFollowsTheCaretWhileFocused) {
  RichEdit* edit = MakeEdit(L"width=\"120\" height=\"30\"");
  Type(edit, U"abc");
  // Three 10 px cells put the caret at x = 30.
  EXPECT_EQ(edit->GetImeSpot().x, 3 * FakeTextLayout::kAdvance);
  Key(edit, platform::VK_HOME);
  EXPECT_EQ(edit->GetImeSpot().x, 1) << "never left of the window's first column";
  // Composed text arrives as characters and passes the same filter as typing.
  RichEdit* number = MakeEdit(kSpeedEdit);
  // The é is not a digit and is dropped, while the 4 after it is kept.
  Type(number, U"\u00e94");
  EXPECT_EQ(number->GetText(), L"4");
}

TEST_F(RichEditTest, WheelScrollsAMultiLineEdit) {
  RichEdit* edit = MakeEdit(L"width=\"120\" height=\"40\" multiline=\"true\" vscrollbar=\"true\"");
  Type(edit, U"1\n2\n3\n4\n5\n6");
  const int bottom = edit->GetScrollPos().y;
  ASSERT_GT(bottom, 0) << "the caret's line is in view";
  Send(edit, EventType::ScrollWheel, 120);
  // 1.6 seconds in steps of 16 ms, because each Tick polls only once and a gradual scroll needs
  // many turns.
  for (int i = 0; i < 100; ++i) Tick(16);
  EXPECT_LT(edit->GetScrollPos().y, bottom);
  EXPECT_EQ(edit->host()->engine()->GetScrollY(), edit->GetScrollPos().y)
      << "the engine scrolled with the bar";
}

TEST_F(RichEditTest, SkinValuesOutOfShapeGetDefinedOutcomes) {
  // Each odd value has a fixed result: align falls back to left and top, and textpadding="4" sets
  // only the left side, so the text area is {4, 0, 120, 30}.
  RichEdit* edit = MakeEdit(
      L"width=\"120\" height=\"30\" align=\"junk\" textpadding=\"4\" linespace=\"999999999\" "
      L"normaltextcolor=\"nosuchcolour\" text=\"ab\"",
      false);
  EXPECT_EQ(edit->style().halign, kDtLeft);
  EXPECT_EQ(edit->verticalAlignment(), 0);
  EXPECT_EQ(edit->host()->GetClientRect(), (UiRect{4, 0, 120, 30})) << "a short list pads with 0";
  UiRect ink;
  // Also shows that the huge linespace does not push the only line out of the 30 px area, since
  // then no ink would be found.
  ASSERT_GT(CountColor({0, 0, 120, 30}, kBlack, &ink), 0) << "an unknown colour draws black";
  EXPECT_EQ(ink.left, 4);
  // Padding larger than the edit: an empty text area, and typing still works.
  RichEdit* squeezed = MakeEdit(L"width=\"120\" height=\"30\" textpadding=\"500,500,500,500\"");
  // Subtracting 500 from each side of 120 x 30 would turn the rectangle inside out; the edit must
  // report an empty one.
  EXPECT_TRUE(squeezed->host()->GetClientRect().IsEmpty());
  Type(squeezed, U"ok");
  EXPECT_EQ(squeezed->GetText(), L"ok");
}

TEST_F(RichEditTest, UnknownFontDrawsWithTheDefaultFont) {
  RichEdit::SetTextLayoutFactoryForTesting(nullptr);  // the real layout
  MakeEdit(L"width=\"120\" height=\"30\" font=\"nosuchfont\" text=\"Wm\"", false);
  // Checks only that something is drawn, as the exact glyph pixels depend on the fonts installed.
  EXPECT_GT(CountColor({0, 0, 120, 30}, kBlack), 0);
}

TEST_F(RichEditTest, PasswordShowsBulletsAndRefusesCopy) {
  // Replaces the fixture's factory before the edit is made. The address of shown is taken while
  // the layout is still at hand; moving the unique_ptr out does not move the object, so the
  // pointer stays good.
  RichEdit::SetTextLayoutFactoryForTesting([this] {
    auto layout = std::make_unique<RecordingLayout>();
    shown_ = &layout->shown;
    return layout;
  });
  RichEdit* edit = MakeEdit(L"width=\"120\" height=\"30\" password=\"true\"");
  Type(edit, U"pa\U0001F600");
  // The emoji is stored as a single wchar_t, which needs a 32-bit wchar_t. That makes the text 3
  // long, matching the three bullets.
  EXPECT_EQ(edit->GetText(), std::wstring(L"pa") + wchar_t(0x1F600));
  EXPECT_EQ(*shown_, std::wstring(3, TextEngine::kPasswordChar)) << "a bullet per character";
  clipboard_.SetText(L"before");
  Key(edit, 'A', {platform::VK_CONTROL});
  Key(edit, 'C', {platform::VK_CONTROL});
  Key(edit, 'X', {platform::VK_CONTROL});
  EXPECT_EQ(clipboard_.GetText(), L"before");
  // Ctrl+X must refuse the deletion as well as the copy, so all three characters remain.
  EXPECT_EQ(edit->GetText().size(), 3u);
}

TEST_F(RichEditTest, EveryPressPlacesTheCaretOrKeepsTheSelectionAsItsButtonSays) {
  // "alpha beta" from the left edge: x = 31 falls between "alp" and "ha", x = 75 inside "beta".
  struct Case {
    const char* name;
    EventType press;
    long selStart, selEnd;  // before the press
    int x;
    size_t expectStart, expectEnd;
  };
  // At 10 px a letter the selection 6 to 10 covers x = 60 to 100 and 0 to 5 covers x = 0 to 50.
  // The press at 31 is therefore outside the first and inside the second, which is what separates
  // the two right-press cases.
  const Case cases[] = {
      {"left press", EventType::ButtonDown, 6, 10, 31, 3, 3},
      {"touch", EventType::PointerDown, 6, 10, 31, 3, 3},
      {"right press outside the selection", EventType::RButtonDown, 6, 10, 31, 3, 3},
      {"right press inside the selection", EventType::RButtonDown, 0, 5, 31, 0, 5},
      {"right release", EventType::RButtonUp, 6, 10, 31, 6, 10},
  };
  // The touch keyboard's wish is applied on a timer; this desktop has no keyboard to show, so a
  // touch must leave none behind.
  TimerManager keyboardTimers([this] { return nowUs_; }, [](int64_t) {});
  // The manager is a singleton that outlives this test, so it has to let go of the local timers
  // before they are destroyed at the end of the function.
  OnScreenKeyboardManager::GetInstance().SetTimerManagerForTesting(&keyboardTimers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichEdit* edit = MakeEdit(L"width=\"120\" height=\"30\" text=\"alpha beta\"");
    TextEngine* engine = edit->host()->engine();
    engine->SetSelection(c.selStart, c.selEnd);
    Send(edit, c.press, 0, {c.x, 5});
    // Released at the point of the press, so no drag stretches the selection; the right-button and
    // touch cases get this left release too and must not be changed by it.
    Send(edit, EventType::ButtonUp, 0, {c.x, 5});
    EXPECT_EQ(engine->GetSelectionStart(), c.expectStart);
    EXPECT_EQ(engine->GetSelectionEnd(), c.expectEnd);
    EXPECT_EQ(edit->IsCaretOn(), c.expectStart == c.expectEnd) << "a caret only without selection";
  }
  EXPECT_EQ(keyboardTimers.PendingCount(), 0u);
  OnScreenKeyboardManager::GetInstance().SetTimerManagerForTesting(nullptr);
}

}  // namespace
}  // namespace ui
