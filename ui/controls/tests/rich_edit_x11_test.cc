// The edits in a live window on a private Xvfb, typed into with XTest and looked at on the
// window's own drawable (screenshots under test-output/rich_edit_x11): a speed edit as the
// settings window has it (number, single line, centred, with a prompt) and a plain edit. The
// prompt goes with the first digit; "12a3" shows "123"; Ctrl+V and Shift+Insert paste the digits
// of what another client owns, which stays its owner; the settings window's clamp turns "99999"
// into "10240"; Return and focus leaving hand the text over; the caret blinks on a fake clock and
// stops when the focus leaves; a dead key composes "é" into the plain edit and nothing into the
// number edit; a copy is read by the other client; a multi-line edit shows its bar once its text
// passes its height, scrolls by wheel, and drops the bar as the text goes; long lines in four
// scripts take letters at both ends; arrows beside a long run of Arabic-Indic digits step as on
// the whole line; keys in a multi-line edit of several paragraphs land as in one layout of the
// whole text.

// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/clipboard.h"
#include "platform/ui_message_loop.h"
#include "platform/window_system.h"
#include "testing/temp_dir.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/rich_edit.h"
#include "ui/controls/scroll_bar.h"
#include "ui/core/global_manager.h"
#include "ui/core/vbox.h"
#include "ui/core/window.h"
#include "ui/core/window_impl_base.h"
#include "ui/render/text_layout_pango.h"
#include "ui/render/timer_manager.h"

// Xlib after the framework's headers: its macros (None) collide with their names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/testing/clipboard_peer.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/ui_loop_runner.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"
#include "platform/x11/x_connection.h"

namespace ui {
namespace {

using platform_testing::Peer;
using platform_testing::PeerMode;
using platform_testing::WindowSnapshot;
using platform_testing::XTestInput;

constexpr int kLeft = 100;
constexpr int kTop = 100;
constexpr int kWidth = 340;
constexpr int kHeight = 180;
constexpr int64_t kUsPerMs = 1000;
constexpr unsigned kFadeStepMs = 16;

constexpr const char* kGlobalXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Global>
  <Font id="0" name="DejaVu Sans" size="14" default="true"/>
  <TextColor name="text" value="#FF000000"/>
  <TextColor name="textgrey" value="#FF808080"/>
  <TextColor name="prompt" value="#FFC00000"/>
  <TextColor name="field" value="#FFFFFFFF"/>
  <TextColor name="back" value="#FFD0D8E0"/>
</Global>
)";

// The test window: the settings window's speed edit, a plain edit and a multi-line one, every
// timer on the test's fake clock.
class EditsWindow : public WindowImplBase {
 public:
  explicit EditsWindow(TimerManager* timers) : timers_(timers) {
    SetTimerManagerForTesting(timers);
  }
  std::wstring GetSkinDirectory() override { return L""; }
  std::wstring GetSkinFileName() override {
    return L"<Window size=\"340,180\" shadowattached=\"false\">"
           L"<VBox bkcolor=\"back\" padding=\"10,10,10,10\" childmargin=\"10\">"
           L"<RichEdit name=\"speed\" width=\"120\" height=\"30\" bkcolor=\"field\" "
           L"number=\"true\" multiline=\"false\" rich=\"false\" wantreturnmsg=\"true\" "
           L"align=\"hcenter,vcenter\" normaltextcolor=\"text\" disabledtextcolor=\"textgrey\" "
           L"prompttext=\"KB/s\" promptcolor=\"prompt\"/>"
           L"<RichEdit name=\"plain\" width=\"300\" height=\"30\" bkcolor=\"field\" "
           L"multiline=\"false\" align=\"vcenter\" textpadding=\"4,0,4,0\"/>"
           L"<RichEdit name=\"notes\" width=\"300\" height=\"50\" bkcolor=\"field\" "
           L"multiline=\"true\" vscrollbar=\"true\" textpadding=\"4,0,0,0\"/>"
           L"</VBox></Window>";
  }
  void OnInitWindow() override {
    speed = dynamic_cast<RichEdit*>(FindControlByName(L"speed"));
    plain = dynamic_cast<RichEdit*>(FindControlByName(L"plain"));
    notes = dynamic_cast<RichEdit*>(FindControlByName(L"notes"));
    for (RichEdit* edit : {speed, plain, notes}) {
      if (edit) edit->SetTimerManagerForTesting(timers_);
    }
    // The window fades in on the fake clock too.
    if (GetRoot()) GetRoot()->animations().SetTimerManager(timers_);
  }

  RichEdit* speed = nullptr;
  RichEdit* plain = nullptr;
  RichEdit* notes = nullptr;

 private:
  TimerManager* timers_;
};

class RichEditLiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xlib's own input method and a UTF-8 locale, before the first key is looked up.
    setenv("XMODIFIERS", "@im=none", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
  }

  void SetUp() override {
    ASSERT_TRUE(server_.Start(false, "800x600x24"));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_.path());
    std::filesystem::create_directories("resources/themes/default");
    std::ofstream("resources/themes/default/global.xml") << kGlobalXml;
    setenv("QM_DPI", "96", 1);
    loop_ = std::make_unique<base::UIMessageLoop>();
    RegisterBuiltinControls();
    GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
    clipboard_ = platform::CreateX11Clipboard();
    platform::SetClipboardForTesting(clipboard_.get());

    window_ = new EditsWindow(&timers_);
    hwnd_ = window_->Create(0, L"Edits", 0, 0, true, {kLeft, kTop, kLeft + kWidth, kTop + kHeight});
    ASSERT_NE(hwnd_, 0u);
    speed_ = window_->speed;
    plain_ = window_->plain;
    notes_ = window_->notes;
    window_->ShowWindow(true, true);
    // Keys go where the server's focus is, which can follow the layer's a moment later.
    ASSERT_TRUE(RunUntil([&] {
      return platform::GetFocus() == hwnd_ && platform_testing::HoldsFocusOnServer(hwnd_);
    }));
    Settle();
    for (int i = 0; i < 20; ++i) Tick(kFadeStepMs);
  }

  void TearDown() override {
    if (hwnd_) platform::DestroyWindow(hwnd_);  // the window deletes itself
    Settle();
    GlobalManager::Shutdown();
    platform::SetClipboardForTesting(nullptr);
    clipboard_.reset();
    loop_.reset();
    std::filesystem::current_path(previous_);
    server_.Stop();
  }

  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return platform_testing::RunLoopUntil(*loop_, done, limit);
  }

  // Lets whatever is on its way arrive and be painted.
  void Settle() { platform_testing::SettleLoop(*loop_, 25); }

  void Click(RichEdit* edit, int dx = 5) {
    const UiRect pos = edit->GetPos();
    XTestInput::ClickAt(kLeft + pos.left + dx, kTop + (pos.top + pos.bottom) / 2);
    ASSERT_TRUE(RunUntil([&] { return edit->IsFocused(); }));
  }

  void Keys(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys) XTestInput::Key(key);
    Settle();
  }

  void Tick(unsigned ms) {
    nowUs_ += int64_t{ms} * kUsPerMs;
    timers_.Poll();
    Settle();
  }

  WindowSnapshot Shot(const std::string& name) {
    Settle();
    WindowSnapshot snapshot;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_TRUE(
        platform_testing::CaptureWindowAs(hwnd_,
                                          platform_testing::ScreenshotFolder("rich_edit_x11") +
                                              "/" + info->name() + "-" + name + ".png",
                                          &snapshot));
    return snapshot;
  }

  // Pixels close to `color` inside `rect` of the snapshot.
  static int Count(const WindowSnapshot& s, const UiRect& rect, UiColor color, int tolerance) {
    int n = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        const uint32_t p = s.At(x, y);
        if (std::abs(WindowSnapshot::Red(p) - ColorRed(color)) <= tolerance &&
            std::abs(WindowSnapshot::Green(p) - ColorGreen(color)) <= tolerance &&
            std::abs(WindowSnapshot::Blue(p) - ColorBlue(color)) <= tolerance) {
          ++n;
        }
      }
    }
    return n;
  }
  // Dark (text or caret) pixels.
  static int Ink(const WindowSnapshot& s, const UiRect& rect) {
    int n = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) n += WindowSnapshot::Red(s.At(x, y)) < 100;
    }
    return n;
  }

  platform_testing::PrivateXServer server_;
  testing_support::ScopedTempDir temp_;
  std::filesystem::path previous_;
  std::unique_ptr<base::UIMessageLoop> loop_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  int64_t nowUs_ = 0;
  TimerManager timers_{[this] { return nowUs_; }, [](int64_t) {}};
  EditsWindow* window_ = nullptr;
  platform::WindowHandle hwnd_ = 0;
  RichEdit* speed_ = nullptr;
  RichEdit* plain_ = nullptr;
  RichEdit* notes_ = nullptr;
};

TEST_F(RichEditLiveTest, SpeedFieldTypingPromptPasteClampAndHandOver) {
  const UiRect speedRect = speed_->GetPos();
  EXPECT_GT(Count(Shot("prompt"), speedRect, 0xFFC00000, 40), 0) << "prompt while empty";

  Click(speed_);
  Keys({XK_1});
  WindowSnapshot s = Shot("first-digit");
  EXPECT_EQ(Count(s, speedRect, 0xFFC00000, 40), 0) << "the prompt goes with the first digit";
  Keys({XK_2, XK_a, XK_3});
  EXPECT_EQ(speed_->GetText(), L"123");
  Shot("typed-12a3");

  // Another program owns the clipboard with letters and digits.
  {
    Peer peer;
    peer.Own("a1b2", PeerMode::kAnswer);
    XTestInput::Chord({XK_Control_L, XK_v});
    ASSERT_TRUE(RunUntil([&] { return speed_->GetText() == L"12312"; }));
    XTestInput::Chord({XK_Shift_L, XK_Insert});
    ASSERT_TRUE(RunUntil([&] { return speed_->GetText() == L"1231212"; }));
    EXPECT_TRUE(peer.OwnsClipboard(platform::x11::XConnection::ForCurrentThread()->display()))
        << "the paste left the clipboard to its owner";
    Shot("pasted");
    // And it still serves "a1b2".
    EXPECT_EQ(clipboard_->GetText(), L"a1b2");
  }

  // The settings window's clamp, from inside TextChange.
  speed_->AttachEventHandler(EventType::TextChange, [this](EventArgs*) {
    const std::string text = speed_->GetUtf8Text();
    if (!text.empty() && std::stol(text) > 10240) speed_->SetUtf8Text("10240");
    return true;
  });
  XTestInput::Chord({XK_Control_L, XK_a});
  Keys({XK_9, XK_9, XK_9, XK_9, XK_9});
  EXPECT_EQ(speed_->GetText(), L"10240");
  Shot("clamped");

  // Return, then the focus moving away, each hand the text over.
  std::wstring returned;
  std::wstring left;
  speed_->AttachEventHandler(EventType::Return, [&](EventArgs*) {
    returned = speed_->GetText();
    return true;
  });
  speed_->AttachEventHandler(EventType::KillFocus, [&](EventArgs*) {
    left = speed_->GetText();
    return true;
  });
  Keys({XK_Return});
  EXPECT_EQ(returned, L"10240");
  Click(plain_);
  EXPECT_EQ(left, L"10240");
}

TEST_F(RichEditLiveTest, CaretBlinksOnTheClockAndStopsWhenFocusLeaves) {
  Click(plain_);
  Keys({XK_a, XK_b});
  const UiPoint caret = plain_->GetCaretPos();
  const UiRect column{caret.x, caret.y + 2, caret.x + 1, caret.y + plain_->GetCaretSize().cy - 2};
  EXPECT_GT(Ink(Shot("caret-on"), column), 0);
  Tick(500);
  EXPECT_EQ(Ink(Shot("caret-off"), column), 0);
  Tick(500);
  EXPECT_GT(Ink(Shot("caret-on-again"), column), 0);
  Click(speed_);
  for (int i = 0; i < 3; ++i) {
    Tick(500);
    EXPECT_EQ(Ink(Shot("unfocused-" + std::to_string(i)), column), 0);
  }
}

TEST_F(RichEditLiveTest, DeadKeyComposesIntoThePlainEditOnly) {
  Display* display = platform::x11::XConnection::ForCurrentThread()->display();
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display, &min, &max);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
  KeyCode dead = 0;
  for (int code = max; code >= min && !dead; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - min) * per + i] == NoSymbol;
    if (empty) dead = static_cast<KeyCode>(code);
  }
  XFree(map);
  ASSERT_NE(dead, 0);
  KeySym acute = XK_dead_acute;
  XChangeKeyboardMapping(display, dead, 1, &acute, 1);
  XSync(display, False);
  XEvent event;
  while (XCheckTypedEvent(display, MappingNotify, &event)) XRefreshKeyboardMapping(&event.xmapping);
  auto compose = [&] {
    XTestFakeKeyEvent(display, dead, True, CurrentTime);
    XTestFakeKeyEvent(display, dead, False, CurrentTime);
    XTestInput::Key(XK_e);
    Settle();
  };
  Click(plain_);
  compose();
  EXPECT_EQ(plain_->GetText(), L"\u00e9");
  Click(speed_);
  compose();
  Keys({XK_4});
  EXPECT_EQ(speed_->GetText(), L"4") << "composed text passes the number filter";
  Shot("composed");
}

TEST_F(RichEditLiveTest, CopyIsReadByAnotherClient) {
  Click(plain_);
  XTestInput::Chord({XK_Shift_L, XK_q});
  Keys({XK_m, XK_space, XK_7});
  XTestInput::Chord({XK_Control_L, XK_a});
  XTestInput::Chord({XK_Control_L, XK_c});
  Settle();
  Peer peer;
  auto answer = peer.Read("UTF8_STRING");
  ASSERT_TRUE(RunUntil(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get().first, "Qm 7");
}

// A line of thousands of characters in each script a player types (Latin words, Latin without
// spaces, Japanese, Arabic), laid out in pieces: a letter typed at its end and at its start lands
// there, the view follows the caret, and each state is kept as a screenshot for a reviewer.
TEST_F(RichEditLiveTest, LongLinesInFourScriptsTakeLettersAtBothEnds) {
  // Letters of any script come from a spare key given the letter's own keysym.
  Display* display = platform::x11::XConnection::ForCurrentThread()->display();
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display, &min, &max);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
  KeyCode spare = 0;
  for (int code = max; code >= min && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - min) * per + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  ASSERT_NE(spare, 0);
  const auto type = [&](wchar_t letter) {
    KeySym sym = 0x1000000 | static_cast<KeySym>(letter);
    XChangeKeyboardMapping(display, spare, 1, &sym, 1);
    XSync(display, False);
    XEvent event;
    while (XCheckTypedEvent(display, MappingNotify, &event)) {
      XRefreshKeyboardMapping(&event.xmapping);
    }
    XTestFakeKeyEvent(display, spare, True, CurrentTime);
    XTestFakeKeyEvent(display, spare, False, CurrentTime);
    Settle();
  };
  struct Line {
    const char* name;
    std::wstring unit;
    wchar_t letter;
  };
  const Line lines[] = {
      {"latin-words", L"words in a row, ", L'x'},
      {"latin-no-spaces", L"Thequickbrownfoxjumpsoverthelazydog.", L'x'},
      {"japanese", L"\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3092\u5165\u529b\u3059\u308b\u3002",
       L'\u3042'},
      {"arabic", L"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ",
       L'\u0628'},
  };
  const UiRect box = plain_->GetPos();
  const auto inside = [&box](const UiPoint& p) {
    return p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom;
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    std::wstring text;
    while (text.size() < 4000) text += line.unit;
    plain_->SetText(text);
    Click(plain_);
    Keys({XK_End});
    type(line.letter);
    text += line.letter;
    ASSERT_EQ(plain_->GetText(), text);
    const UiPoint end = plain_->GetCaretPos();
    EXPECT_TRUE(inside(end)) << "the view follows the caret to the line's end";
    WindowSnapshot shot = Shot(std::string(line.name) + "-end");
    EXPECT_GT(Ink(shot, box), 100) << "the line's end is drawn";

    Keys({XK_Home});
    type(line.letter);
    text.insert(text.begin(), line.letter);
    ASSERT_EQ(plain_->GetText(), text);
    const UiPoint start = plain_->GetCaretPos();
    EXPECT_TRUE(inside(start)) << "and back to its start";
    // The start lies at the left end of a left-to-right line, at the right end of Arabic.
    if (line.letter == L'\u0628') {
      EXPECT_GT(start.x, end.x);
    } else {
      EXPECT_LT(start.x, end.x);
    }
    shot = Shot(std::string(line.name) + "-start");
    EXPECT_GT(Ink(shot, box), 100) << "the line's start is drawn";
  }
}

// A line of words around a long run of Arabic-Indic digits (right to left inside a left-to-right
// line), long enough to be laid out in pieces: Left and Shift+Left pressed from the line's end
// past the run's end, Right back after the selection drops. Each step lands where plain Pango's
// step on the whole line lands, and the caret stays in view.
TEST_F(RichEditLiveTest, ArrowsBesideANumberRunStepAsTheWholeLine) {
  std::wstring text = L"words before the run ";
  while (text.size() < 2100) text += L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 ";
  text.back() = L'.';
  text += L" tail";
  plain_->SetText(text);
  Click(plain_);
  Keys({XK_End});
  auto whole = CreatePlainPangoTextLayout(GlobalManager::GetRenderResources());
  whole->SetText(text);
  const UiRect box = plain_->GetPos();
  const auto caret = [&] { return plain_->host()->engine()->GetCaret(); };
  size_t expected = text.size();
  ASSERT_EQ(caret(), expected);
  const auto press = [&](KeySym key, bool shift, bool right) {
    if (shift) {
      XTestInput::Chord({XK_Shift_L, key});
      Settle();
    } else {
      Keys({key});
    }
    expected = whole->MoveVisually(expected, right);
    ASSERT_EQ(caret(), expected);
    const UiPoint at = plain_->GetCaretPos();
    EXPECT_TRUE(at.x >= box.left && at.x < box.right) << "the view follows the caret";
  };
  for (int i = 0; i < 8; ++i) press(XK_Left, false, false);
  Shot("left-past-the-run-end");
  for (int i = 0; i < 3; ++i) press(XK_Left, true, false);
  EXPECT_TRUE(plain_->host()->engine()->HasSelection());
  const WindowSnapshot shot = Shot("shift-left-in-the-run");
  EXPECT_GT(Count(shot, box, TextEngine::kSelectionBack, 40), 20) << "the selection shows";
  // Right without shift first drops the selection at its right end in the text, then steps.
  expected = plain_->host()->engine()->GetSelectionEnd();
  Keys({XK_Right});
  ASSERT_EQ(caret(), expected);
  ASSERT_FALSE(plain_->host()->engine()->HasSelection());
  for (int i = 0; i < 6; ++i) press(XK_Right, false, true);
  Shot("right-back");
}

// Notes of several paragraphs (an empty one, an Arabic one, a last one without a break): Down and
// Up keep the caret's column across paragraphs, End stops before the break, Shift+Down selects
// across breaks, Return splits a paragraph and Backspace joins it again; every caret lands where
// one layout of the whole text puts it.
TEST_F(RichEditLiveTest, NotesKeysAcrossParagraphsLandAsInTheWholeText) {
  const std::wstring text =
      L"First line of the notes\nsecond\n\n\u0645\u0631\u062d\u0628\u0627 "
      L"\u0628\u0627\u0644\u0639\u0627\u0644\u0645\nlast line";
  notes_->SetText(text);
  Click(notes_, 60);
  XTestInput::Chord({XK_Control_L, XK_Home});
  Settle();
  TextEngine* engine = notes_->host()->engine();
  ASSERT_EQ(engine->GetCaret(), 0u);
  auto whole = CreatePlainPangoTextLayout(GlobalManager::GetRenderResources());
  whole->SetBoxWidth(engine->GetNaturalSize(-1).cx + 1, false);
  whole->SetText(text);
  // The caret after `from` moves `lines` down at `goal`'s column, as the edit moves it.
  const auto vertical = [&](size_t from, int lines, int goal) {
    const TextLineMetrics target = whole->GetLine(whole->GetLineOfIndex(from) + lines);
    return whole->HitTest({goal, target.top + target.height / 2});
  };
  Keys({XK_Right, XK_Right, XK_Right, XK_Right, XK_Right});
  ASSERT_EQ(engine->GetCaret(), 5u);
  const int goal = whole->GetCursorRect(5).left;
  size_t expected = 5;
  for (int i = 0; i < 4; ++i) {
    Keys({XK_Down});
    expected = vertical(expected, 1, goal);
    ASSERT_EQ(engine->GetCaret(), expected) << "down " << i;
  }
  Shot("down-into-the-last-line");
  Keys({XK_Up, XK_Up});
  expected = vertical(vertical(expected, -1, goal), -1, goal);
  ASSERT_EQ(engine->GetCaret(), expected) << "up into the empty paragraph";
  Keys({XK_Up, XK_End});
  const size_t secondEnd = text.find(L'\n', 24);
  ASSERT_EQ(engine->GetCaret(), secondEnd) << "End stops before the break";
  // Shift held down over both presses, as a player holds it: the column is kept.
  Display* display = platform::x11::XConnection::ForCurrentThread()->display();
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), True, CurrentTime);
  XFlush(display);
  Keys({XK_Down, XK_Down});
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), False, CurrentTime);
  XFlush(display);
  Settle();
  const WindowSnapshot selected = Shot("shift-down-over-two-breaks");
  const int endGoal = whole->GetCursorRect(secondEnd).left;
  EXPECT_EQ(engine->GetSelectionStart(), secondEnd);
  EXPECT_EQ(engine->GetSelectionEnd(), vertical(vertical(secondEnd, 1, endGoal), 1, endGoal));
  EXPECT_GT(Count(selected, notes_->GetPos(), TextEngine::kSelectionBack, 40), 20)
      << "the selection shows";
  // Return in the middle of "second", then Backspace: split and joined again.
  Keys({XK_Left, XK_Home, XK_Right, XK_Right, XK_Right, XK_Return});
  EXPECT_EQ(notes_->GetText(), text.substr(0, 27) + L"\n" + text.substr(27));
  Shot("second-split");
  Keys({XK_BackSpace});
  EXPECT_EQ(notes_->GetText(), text);
  EXPECT_EQ(engine->GetCaret(), 27u);
  Shot("second-joined");
}

TEST_F(RichEditLiveTest, MultiLineBarComesScrollsAndGoes) {
  ScrollBar* bar = notes_->GetVScrollBar();
  ASSERT_TRUE(bar);
  Click(notes_);
  Keys({XK_1, XK_Return, XK_2});
  EXPECT_EQ(bar->GetScrollRange(), 0) << "two lines fit";
  Keys({XK_Return, XK_3, XK_Return, XK_4, XK_Return, XK_5});
  ASSERT_GT(bar->GetScrollRange(), 0);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(notes_->GetScrollPos().y, bar->GetScrollRange()) << "the caret's line in view";
  Shot("bar");
  const UiRect pos = notes_->GetPos();
  XTestInput::MoveTo(kLeft + pos.left + 20, kTop + pos.top + 20);
  XTestInput::Click(4);  // wheel up
  for (int i = 0; i < 40; ++i) Tick(16);
  EXPECT_LT(notes_->GetScrollPos().y, bar->GetScrollRange());
  Shot("wheel");
  Keys({XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace});
  EXPECT_EQ(bar->GetScrollRange(), 0) << "the bar goes with the text";
  EXPECT_FALSE(bar->IsVisible());
  Shot("bar-gone");
}

}  // namespace
}  // namespace ui
