// The text engine on its own: editing keys, the one insertion path with its number filter and
// length limit, read-only and password, change notifications, the view following the caret (on
// the fixed-advance fake layout), and cursor positions, caret and hit test on real Pango text
// (combining marks, emoji sequences, a Thai cluster, Arabic with digits).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/tests/fake_text_layout.h"
#include "ui/controls/text_engine.h"
#include "ui/render/render_resources.h"
#include "ui/render/text_layout_pango.h"

namespace ui {
namespace {

using Key = TextEngine::Key;

class FakeHost : public ITextEngineHost {
 public:
  UiRect GetControlRect() override { return rect; }
  void InvalidateText() override { ++invalidations; }
  void SetCaret(const UiRect& c, bool show) override {
    caret = c;
    caretShown = show;
  }
  void SetScrollRange(bool vertical, int64_t c, int64_t p) override {
    if (vertical) {
      content = c;
      page = p;
    }
  }
  void SetScrollPos(bool vertical, int64_t position) override {
    if (vertical) scrollPos = position;
  }
  void SetTimer(unsigned id, unsigned) override { timer = id; }
  void KillTimer(unsigned) override { timer = 0; }
  void SetCapture(bool c) override { captured = c; }
  void OnTextChanged() override {
    ++changes;
    if (onChange) onChange();
  }
  std::wstring ReadClipboard() override { return clipboard; }
  void WriteClipboard(const std::wstring& text) override {
    clipboard = text;
    ++clipboardWrites;
  }

  UiRect rect{0, 0, 100, 16};
  UiRect caret;
  bool caretShown = false;
  int64_t content = 0;
  int64_t page = 0;
  int64_t scrollPos = 0;
  unsigned timer = 0;
  bool captured = false;
  int invalidations = 0;
  int changes = 0;
  int clipboardWrites = 0;
  std::wstring clipboard;
  std::function<void()> onChange;
};

class TextEngineTest : public ::testing::Test {
 protected:
  TextEngine& Make(bool number = false, bool multiline = false) {
    engine_ = std::make_unique<TextEngine>(&host_, std::make_unique<test::FakeTextLayout>());
    engine_->SetMultiLine(multiline);
    engine_->SetNumber(number);
    return *engine_;
  }
  void Type(const std::u32string& text) {
    for (char32_t c : text) engine_->OnChar(c);
  }
  void Press(int key, bool ctrl = false, bool shift = false, int times = 1) {
    for (int i = 0; i < times; ++i) engine_->OnKeyDown(key, ctrl, shift);
  }

  FakeHost host_;
  std::unique_ptr<TextEngine> engine_;
};

TEST_F(TextEngineTest, KeysWalkClustersWordsAndSelections) {
  TextEngine& e = Make();
  e.SetText(L"ab\u0301c de");
  Press(Key::kHome);
  // The combining mark moves with its base: 0, 1, 3, 4.
  std::vector<size_t> steps;
  for (int i = 0; i < 3; ++i) {
    Press(Key::kRight);
    steps.push_back(e.GetCaret());
  }
  EXPECT_EQ(steps, (std::vector<size_t>{1, 3, 4}));
  Press(Key::kLeft, false, true);  // Shift+Left selects "c"
  EXPECT_EQ(e.GetSelectedText(), L"c");
  EXPECT_FALSE(host_.caretShown) << "no caret while text is selected";
  Press(Key::kLeft);  // collapses to the selection's start
  EXPECT_EQ(e.GetCaret(), 3u);
  EXPECT_TRUE(host_.caretShown);
  Press(Key::kBack);  // b and its mark go together
  EXPECT_EQ(e.GetText(), L"ac de");
  Press(Key::kRight, true);  // to the next word's start
  EXPECT_EQ(e.GetCaret(), 3u);
  Press(Key::kEnd, false, true);
  EXPECT_EQ(e.GetSelectedText(), L"de");
  Press(Key::kDelete);
  EXPECT_EQ(e.GetText(), L"ac ");
  Press(Key::kBack, true);  // Ctrl+Backspace: back to the word's start
  EXPECT_EQ(e.GetText(), L"");
  e.SetText(L"one two");
  Press('A', true);
  EXPECT_EQ(e.GetSelectedText(), L"one two");
  Press(Key::kHome);
  Press(Key::kDelete, true);  // Ctrl+Delete: up to the next word
  EXPECT_EQ(e.GetText(), L"two");
}

TEST_F(TextEngineTest, NumberFilterHoldsOnEveryInsertionPath) {
  struct Case {
    const char* what;
    std::u32string typed;  // Char events, one per code point
    std::wstring pasted;   // clipboard text pasted by Ctrl+V, Shift+Insert
    std::wstring expected;
  };
  const Case cases[] = {
      {"typed 12a3", U"12a3", L"", L"123"}, {"typed x", U"x", L"", L""},
      {"typed 7", U"7", L"", L"7"},         {"input-method e-acute 4", U"\u00e94", L"", L"4"},
      {"pasted a1b2", U"", L"a1b2", L"12"}, {"pasted line break", U"", L"12\n34", L"12"},
  };
  for (const Case& c : cases) {
    for (int pasteKey = 0; pasteKey < 2; ++pasteKey) {
      SCOPED_TRACE(std::string(c.what) + (pasteKey ? " (Shift+Insert)" : " (Ctrl+V)"));
      TextEngine& e = Make(/*number=*/true);
      host_.clipboard = c.pasted;
      host_.clipboardWrites = 0;
      Type(c.typed);
      if (!c.pasted.empty()) {
        pasteKey ? Press(Key::kInsert, false, true) : Press('V', true);
      }
      EXPECT_EQ(e.GetText(), c.expected);
      EXPECT_EQ(host_.clipboard, c.pasted) << "a paste never writes the clipboard";
      EXPECT_EQ(host_.clipboardWrites, 0);
    }
  }
}

TEST_F(TextEngineTest, RefusedPasteKeepsTextAndSelection) {
  TextEngine& e = Make(/*number=*/true);
  e.SetText(L"1234");
  e.SetSelection(1, 3);
  host_.clipboard = L"abc";
  const int changes = host_.changes;
  Press('V', true);
  EXPECT_EQ(e.GetText(), L"1234");
  EXPECT_EQ(e.GetSelectionStart(), 1u);
  EXPECT_EQ(e.GetSelectionEnd(), 3u);
  EXPECT_EQ(host_.changes, changes);
}

TEST_F(TextEngineTest, LengthLimitCountsCodePoints) {
  TextEngine& e = Make(/*number=*/true);
  host_.clipboard = std::wstring(40000, L'7');
  Press('V', true);
  EXPECT_EQ(e.GetText().size(), static_cast<size_t>(TextEngine::kDefaultMaxLength));
  // Full: typing changes nothing.
  const int changes = host_.changes;
  Type(U"1");
  EXPECT_EQ(host_.changes, changes);

  TextEngine& plain = Make();
  plain.SetMaxLength(3);
  Type(U"\U0001F600\U0001F600\U0001F600\U0001F600");
  EXPECT_EQ(plain.GetText(), std::wstring(3, static_cast<wchar_t>(0x1F600)))
      << "a character beyond the basic plane is one code point, kept whole";
}

TEST_F(TextEngineTest, CharactersNeverTypeControlsAndTabsOnlyWhenWanted) {
  TextEngine& e = Make();
  Type(U"a\b\r\n\x1b\x7f\tb");
  EXPECT_EQ(e.GetText(), L"ab");
  e.SetWantTab(true);
  Type(U"\t");
  EXPECT_EQ(e.GetText(), L"ab\t");
}

TEST_F(TextEngineTest, ReadOnlyAndPasswordRefuseWhatTheyMust) {
  TextEngine& ro = Make();
  ro.SetText(L"keep");
  ro.SetReadOnly(true);
  ro.SetSelection(0, -1);
  host_.clipboard = L"new";
  Type(U"x");
  Press(Key::kBack);
  Press(Key::kDelete);
  Press('V', true);
  Press('X', true);
  EXPECT_EQ(ro.GetText(), L"keep");
  Press('C', true);
  EXPECT_EQ(host_.clipboard, L"keep") << "copy works read-only";

  TextEngine& pw = Make();
  pw.SetPassword(true);
  Type(U"secret");
  pw.SetSelection(0, -1);
  host_.clipboard = L"before";
  Press('C', true);
  Press('X', true);
  Press(Key::kInsert, true);
  EXPECT_EQ(host_.clipboard, L"before");
  EXPECT_EQ(pw.GetText(), L"secret");
}

TEST_F(TextEngineTest, ChangeNotificationOnlyForRealChangesAndReentrantClamp) {
  TextEngine& e = Make(/*number=*/true);
  e.SetText(L"12");
  EXPECT_EQ(host_.changes, 1);
  e.SetText(L"12");
  EXPECT_EQ(host_.changes, 1) << "same text: no notification";
  Press(Key::kHome);
  Press(Key::kBack);
  EXPECT_EQ(host_.changes, 1) << "Backspace at the start changes nothing";
  // The settings window clamps from inside the notification.
  host_.onChange = [&e] {
    const std::wstring text = e.GetText();
    if (!text.empty() && std::stol(text) > 10240) e.SetText(L"10240");
  };
  e.SetText(L"");
  const int before = host_.changes;
  Type(U"99999");
  EXPECT_EQ(e.GetText(), L"10240");
  EXPECT_EQ(e.GetCaret(), 5u) << "caret at the end";
  EXPECT_LT(host_.changes - before, 12) << "the clamp ends";
}

TEST_F(TextEngineTest, LongSingleLineKeepsTheCaretVisible) {
  TextEngine& e = Make();
  for (int i = 0; i < 40; ++i) Type(U"w");
  UiRect caret = e.GetCaretRect();
  EXPECT_GE(caret.left, host_.rect.left);
  EXPECT_LT(caret.left, host_.rect.right);
  Press(Key::kHome);
  caret = e.GetCaretRect();
  EXPECT_EQ(caret.left, host_.rect.left);
  Press(Key::kEnd);
  EXPECT_LT(e.GetCaretRect().left, host_.rect.right);
}

TEST_F(TextEngineTest, MouseClickDragAndDoubleClick) {
  TextEngine& e = Make();
  e.SetText(L"alpha beta");
  e.OnButtonDown({31, 8}, false);  // between "alp" and "ha"
  EXPECT_EQ(e.GetCaret(), 3u);
  EXPECT_TRUE(host_.captured);
  e.OnMouseMove({72, 8});
  e.OnButtonUp({72, 8});
  EXPECT_EQ(e.GetSelectedText(), L"ha b");
  EXPECT_FALSE(host_.captured);
  EXPECT_EQ(host_.timer, 0u);
  e.OnDoubleClick({75, 8});
  EXPECT_EQ(e.GetSelectedText(), L"beta");
}

TEST_F(TextEngineTest, DragHeldPastTheEdgeScrollsOnTheTimer) {
  TextEngine& e = Make();
  e.SetText(std::wstring(40, L'w'));  // 400 px in a 100 px area
  Press(Key::kHome);
  e.OnButtonDown({5, 8}, false);
  EXPECT_EQ(host_.timer, TextEngine::kDragScrollTimerId);
  e.OnMouseMove({150, 8});
  size_t previous = e.GetCaret();
  for (int tick = 0; tick < 3; ++tick) {
    e.OnTimer(TextEngine::kDragScrollTimerId);
    EXPECT_GT(e.GetCaret(), previous) << "tick " << tick;
    previous = e.GetCaret();
    EXPECT_LT(e.GetCaretRect().left, host_.rect.right) << "the view follows";
  }
  e.OnButtonUp({150, 8});
  EXPECT_EQ(e.GetSelectionStart(), 0u);
  EXPECT_EQ(host_.timer, 0u);
}

TEST_F(TextEngineTest, MultiLineReportsItsExtentAndFollowsTheCaret) {
  TextEngine& e = Make(false, /*multiline=*/true);
  host_.rect = {0, 0, 100, 40};
  e.SetWordWrap(true);
  e.ReplaceSelection(L"a\nb\nc");
  EXPECT_EQ(host_.content, 3 * test::FakeTextLayout::kLineHeight);
  EXPECT_EQ(host_.page, 40);
  EXPECT_EQ(host_.scrollPos, 8) << "the caret's line scrolled into view";
  Press(Key::kUp);
  Press(Key::kUp);
  EXPECT_EQ(e.GetCaret(), 1u) << "same column, first line";
  EXPECT_EQ(host_.scrollPos, 0);
  // Down through a shorter line and back to the column; Shift (or Ctrl) pressed on its own on the
  // way, as a player does before selecting, does not move the column to the short line's end.
  constexpr int kShift = 0x10, kControl = 0x11;
  e.SetText(L"abcd\nx\nabcd");
  e.SetSelection(3, 3);
  Press(Key::kDown);
  EXPECT_EQ(e.GetCaret(), 6u) << "the short line's end";
  Press(kShift, false, true);
  Press(kControl, true, false);
  Press(Key::kDown, false, true);
  EXPECT_EQ(e.GetCaret(), 10u) << "back at the first line's column";
  EXPECT_EQ(e.GetSelectionStart(), 6u);
  // A scroll far past 65,535 px is kept whole.
  std::wstring lines;
  for (int i = 0; i < 5000; ++i) lines += L"x\n";
  e.ReplaceSelection(lines);
  e.SetScrollY(70000);
  EXPECT_EQ(e.GetScrollY(), 70000);
}

// --- real text -------------------------------------------------------------------------------

class PangoEditingTest : public ::testing::Test {
 protected:
  PangoEditingTest() {
    resources_.AddFont(L"", RenderFont{});
    layout_ = CreatePangoTextLayout(&resources_);
  }
  BasicRenderResources resources_;
  std::unique_ptr<ITextLayout> layout_;
};

TEST_F(PangoEditingTest, CursorPositionsNeverSplitAClusterOrSequence) {
  struct Case {
    const char* what;
    std::wstring text;
    std::vector<size_t> positions;  // every cursor position, start to end
  };
  const Case cases[] = {
      {"combining acute", L"e\u0301x", {0, 2, 3}},
      {"emoji with skin tone", L"\U0001F44D\U0001F3FDx", {0, 2, 3}},
      {"emoji ZWJ sequence", L"\U0001F469\u200D\U0001F4BBx", {0, 3, 4}},
      {"Thai syllable", L"\u0E17\u0E35\u0E48x", {0, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layout_->SetText(c.text);
    std::vector<size_t> forward{0};
    for (size_t i = 0; i < c.text.size();) forward.push_back(i = layout_->NextCursorPosition(i));
    EXPECT_EQ(forward, c.positions);
    std::vector<size_t> backward{c.text.size()};
    for (size_t i = c.text.size(); i > 0;) {
      backward.insert(backward.begin(), i = layout_->PreviousCursorPosition(i));
    }
    EXPECT_EQ(backward, c.positions);
  }
}

TEST_F(PangoEditingTest, CaretMovesMonotonicallyAndHitTestIsItsInverse) {
  layout_->SetText(L"Quellmarch e\u0301 12");
  const size_t end = 16;
  int previous = -1;
  for (size_t i = 0;; i = layout_->NextCursorPosition(i)) {
    const UiRect caret = layout_->GetCursorRect(i);
    EXPECT_GT(caret.left, previous) << "at " << i;
    previous = caret.left;
    EXPECT_EQ(layout_->HitTest({caret.left, (caret.top + caret.bottom) / 2}), i);
    // Just left of a position is the trailing half of the cluster before it.
    if (i > 0) {
      EXPECT_EQ(layout_->HitTest({caret.left - 1, caret.top + 1}), i) << "at " << i;
    }
    if (i >= end) break;
  }
}

TEST_F(PangoEditingTest, ArabicWithDigitsMovesVisually) {
  // An Arabic word, a space and digits: the paragraph runs right to left, the digits left to
  // right inside it. Walking left on screen reaches every cursor position, never moving right.
  const std::wstring text = L"\u0645\u0631\u062D\u0628\u0627 123";
  layout_->SetText(text);
  size_t index = 0;
  // The logical start of a right-to-left paragraph is its right end.
  EXPECT_GT(layout_->GetCursorRect(0).left, layout_->GetCursorRect(3).left);
  std::vector<size_t> seen{index};
  int x = layout_->GetCursorRect(index).left;
  for (int step = 0; step < 20; ++step) {
    const size_t next = layout_->MoveVisually(index, /*right=*/false);
    if (next == index) break;
    const int nextX = layout_->GetCursorRect(next).left;
    EXPECT_LE(nextX, x) << "step " << step;
    x = nextX;
    index = next;
    seen.push_back(index);
  }
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), text.size() + 1);
}

}  // namespace
}  // namespace ui
