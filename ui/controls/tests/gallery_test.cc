// The controls gallery on a live window under a private Xvfb, driven by XTest and checked on the
// window's own drawable: list scrolling by wheel and thumb, selection by click and keys, the
// drop-down's pop-up (placement, pick, outside click, wheel), a slider drag, progress bars and
// circles. Screenshots go to build/test-output/qm_ui_gallery_test/ for a reviewer. Runs a second
// time under openbox (QM_TEST_WINDOW_MANAGER=openbox).

// gtest and the framework before Xlib: Xlib defines macros (None, Bool) that collide with their
// names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/message_loop.h"
#include "platform/popup_grab.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "testing/temp_dir.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/combo.h"
#include "ui/controls/combo_wnd.h"
#include "ui/controls/list_box.h"
#include "ui/controls/list_container_element.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/slider.h"
#include "ui/controls/virtual_list_box.h"
#include "ui/core/global_manager.h"
#include "ui/core/window_impl_base.h"
#include "ui/render/png_writer.h"
#include "ui/render/render_factory.h"
#include "ui/render/timer_manager.h"

// X last.
#include <X11/keysym.h>

#include "platform/testing/private_x_server.h"
#include "platform/testing/ui_loop_runner.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"

namespace ui {
namespace {

using platform_testing::WindowSnapshot;
using platform_testing::XTestInput;

constexpr int kRows = 50;
constexpr int kRowHeight = 30;
constexpr int kListTop = 20;       // both lists' top in the window
constexpr int kListLeft = 20;      // the "VListBox"
constexpr int kVirtualLeft = 240;  // the "VirtualListBox"
constexpr int kWindowX = 100;
constexpr int kWindowY = 80;
constexpr std::chrono::seconds kFirstShowLimit{60};

// Row i's background: a colour no other row has.
UiColor RowColor(int i) {
  // Red rises and green falls by 5 a row, so row 20 is 0xFF649B80. The last row reaches 245, which
  // still fits a byte; at 5 a row, more than 52 rows would overflow into the neighbouring channel.
  return 0xFF000080u | static_cast<UiColor>(i * 5) << 16 | (255 - i * 5) << 8;
}

// Builds the window's markup. The pixel constants above depend on it: 20 px of padding puts the
// first list at 20, and its 200 px plus a 20-px child margin puts the second at 240. Change the
// two together.
std::wstring GallerySkin() {
  std::wstring rows;
  for (int i = 0; i < kRows; ++i) {
    // The colour names row0 to row49 are not in global.xml; SetUp registers them before the window
    // is created.
    rows += L"<ListContainerElement height=\"30\" bkcolor=\"row" + std::to_wstring(i) + L"\"/>";
  }
  std::wstring languages;
  // 17 rows of 30 px make 510 px, more than the pop-up's 150, so its list has something to scroll.
  for (int i = 0; i < 17; ++i) {
    languages += L"<ListContainerElement height=\"30\" text=\"language " + std::to_wstring(i) +
                 L"\" normaltextcolor=\"black\" hotcolor=\"hot\"/>";
  }
  // Without end buttons the whole 300-px bar is track, which the thumb arithmetic in the scroll
  // test relies on.
  const std::wstring bar =
      L"vscrollbar=\"true\" vscrollbarstyle=\"width='14' showbutton1='false' "
      L"showbutton2='false' thumbnormalimage='thumb.png'\"";
  return L"<Window size=\"900,640\" shadowattached=\"false\">"
         L"<HBox bkcolor=\"white\" padding=\"20,20,20,20\" childmargin=\"20\">"
         L"<VListBox name=\"list\" width=\"200\" height=\"300\" " +
         bar + L">" + rows +
         L"</VListBox>"
         L"<VirtualListBox name=\"vlist\" width=\"200\" height=\"300\" " +
         bar +
         L"/>"
         L"<VBox width=\"420\" childmargin=\"12\">"
         L"<Combo name=\"combo\" width=\"180\" height=\"30\" bkcolor=\"grey\" "
         L"dropbox=\"bkcolor='white'\">" +
         languages +
         L"</Combo>"
         L"<ScrollBar name=\"freebar\" float=\"false\" hor=\"true\" width=\"200\" height=\"14\" "
         L"range=\"100\" "
         L"bkcolor=\"grey\" thumbnormalimage=\"thumb.png\"/>"
         L"<Slider name=\"slider\" width=\"210\" height=\"20\" thumbsize=\"10,10\" "
         L"progresscolor=\"green\" bkcolor=\"grey\" thumbnormalimage=\"thumb.png\"/>"
         L"<Progress name=\"hbar\" width=\"200\" height=\"12\" value=\"50\" "
         L"progresscolor=\"green\" "
         L"bkcolor=\"grey\"/>"
         L"<HBox height=\"100\" childmargin=\"12\">"
         L"<Progress name=\"vbar\" width=\"12\" height=\"100\" hor=\"false\" value=\"25\" "
         L"progresscolor=\"green\" bkcolor=\"grey\"/>"
         L"<Progress name=\"imagebar\" width=\"100\" height=\"20\" value=\"40\" "
         L"progressimage=\"thumb.png\" isstretchfore=\"false\" bkcolor=\"grey\"/>"
         L"<CircleProgress name=\"circle\" width=\"100\" height=\"100\" value=\"25\" "
         L"circlewidth=\"10\" fgcolor=\"red\" bgcolor=\"blue\"/>"
         L"<CircleProgress name=\"gradient\" width=\"100\" height=\"100\" value=\"60\" "
         L"circlewidth=\"6\" fgcolor=\"red\" bgcolor=\"blue\" gradientcolor=\"green\" "
         L"indicator=\"thumb.png\"/>"
         L"</HBox>"
         L"<Progress class=\"progress_white\" name=\"white\" width=\"200\" bkcolor=\"grey\"/>"
         L"</VBox></HBox></Window>";
}

// Feeds the virtual list. A new element is blank, and only FillElement ties it to an index, so one
// element can stand for different rows as the list scrolls. Its colours match the ordinary list's,
// so RowAt reads both.
class Rows : public IVirtualListProvider {
 public:
  Control* CreateElement() override {
    auto* row = new ListContainerElement;
    row->SetFixedHeight(kRowHeight, false);
    return row;
  }
  void FillElement(Control* element, int index) override {
    element->SetBkColor(L"row" + std::to_wstring(index));
  }
  int GetElementCount() override { return kRows; }
};

class Gallery : public WindowImplBase {
 public:
  std::wstring GetSkinDirectory() override { return L""; }
  // Returns the markup itself in place of a file name, so no skin file has to be written.
  std::wstring GetSkinFileName() override { return GallerySkin(); }
  std::string GetWindowClassName() const override { return "QmGallery"; }
  // Shown at once: the test's thread has no UI timer service for the fade.
  void FadeIn() override {}
};

class GalleryTest : public ::testing::Test {
 protected:
  // The timers read nowUs_ as their clock, so animation time stands still until a test moves it.
  // The second callback is empty because RunTimers and Tick call Poll themselves.
  GalleryTest() : timers_([this] { return nowUs_; }, [](int64_t) {}) {}

  void SetUp() override {
    ASSERT_TRUE(
        server_.Start(platform_testing::PrivateXServer::WindowManagerRequested(), "1600x1000x24"));
    ASSERT_TRUE(XTestInput::Available());
    previous_ = std::filesystem::current_path();
    // The framework gets the relative path "resources/", so the process moves into the temporary
    // folder. TearDown moves it back.
    std::filesystem::current_path(temp_.path());
    std::filesystem::create_directories("resources/themes/default");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Startup runs.
    std::ofstream("resources/themes/default/global.xml")
        << "<Global><Font id=\"0\" name=\"DejaVu Sans\" size=\"12\" default=\"true\"/>"
           "<TextColor name=\"white\" value=\"#FFFFFFFF\"/>"
           "<TextColor name=\"black\" value=\"#FF000000\"/>"
           "<TextColor name=\"grey\" value=\"#FFC0C0C0\"/>"
           "<TextColor name=\"hot\" value=\"#FFE0E0FF\"/>"
           "<TextColor name=\"red\" value=\"#FFFF0000\"/>"
           "<TextColor name=\"green\" value=\"#FF00A000\"/>"
           "<TextColor name=\"blue\" value=\"#FF0000FF\"/>"
           "<Class name=\"progress_white\" value=\"height=&quot;3&quot; hor=&quot;true&quot; "
           "min=&quot;0&quot; max=&quot;100&quot; value=&quot;70&quot; "
           "progresscolor=&quot;white&quot;\"/></Global>";
    // Fixes the DPI before the loop and the framework start, since the tests count window pixels
    // from the sizes in the skin.
    setenv("QM_DPI", "96", 1);
    loop_ = std::make_unique<base::UIMessageLoop>();
    // A window mapped while openbox is still starting can stay unframed and unviewable for good.
    if (platform_testing::PrivateXServer::WindowManagerRequested()) {
      ASSERT_TRUE(platform_testing::WaitForWindowManager(*loop_));
    }
    RegisterBuiltinControls();
    GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
    // After Startup, which sets up the global state, and before Create, which builds the rows that
    // name these colours.
    for (int i = 0; i < kRows; ++i)
      GlobalManager::colors[L"row" + std::to_wstring(i)] = RowColor(i);
    // Draws the one image the skin uses, a plain 10 x 10 dark grey square, with the framework's
    // own renderer. That needs Startup to have run.
    std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(10, 10);
    rc->DrawColor({0, 0, 10, 10}, 0xFF404040u, 255);
    ASSERT_TRUE(WritePng(*rc, "resources/themes/default/thumb.png"));

    window_ = new Gallery;
    ASSERT_NE(window_->Create(0, L"gallery", platform::WS_POPUP, 0, true,
                              {kWindowX, kWindowY, kWindowX + 900, kWindowY + 640}),
              0u);
    // window_ is a raw pointer that the fixture does not delete. This flag tells TearDown whether
    // the window still exists.
    alive_ = window_->GetWeakFlag();
    window_->ShowWindow(true, true);
    list_ = dynamic_cast<ListBox*>(window_->FindControlByName(L"list"));
    vlist_ = dynamic_cast<VirtualListBox*>(window_->FindControlByName(L"vlist"));
    combo_ = dynamic_cast<Combo*>(window_->FindControlByName(L"combo"));
    slider_ = dynamic_cast<Slider*>(window_->FindControlByName(L"slider"));
    // The casts give null for a missing name as well as for a wrong type, so this one check covers
    // both.
    ASSERT_TRUE(list_ && vlist_ && combo_ && slider_);
    combo_->GetListBox()->SetTimerManagerForTesting(&timers_);
    vlist_->SetDataProvider(&rows_);
    vlist_->SetElementHeight(kRowHeight);
    // Ten 30-px rows fill the 300-px view; the two extra elements leave room for rows partly
    // scrolled in.
    vlist_->InitElements(12);
    // A list and its scroll bar each take a timer manager, so both are moved to the fake clock.
    // With only one moved, RunTimers would not drive the other.
    for (ScrollableBox* box :
         {static_cast<ScrollableBox*>(list_), static_cast<ScrollableBox*>(vlist_)}) {
      box->SetTimerManagerForTesting(&timers_);
      box->GetVScrollBar()->SetTimerManagerForTesting(&timers_);
    }
    list_->AttachEventHandler(EventType::Select, [this](EventArgs* args) {
      log_.push_back("list.select " + std::to_string(args->wParam));
      return true;
    });
    // Logs the new index, then the old one. The tests compare whole log entries, so an extra or
    // missing event shows up as well as a wrong value.
    combo_->AttachEventHandler(EventType::Select, [this](EventArgs* args) {
      log_.push_back("combo.select " + std::to_string(args->wParam) + " " +
                     std::to_string(args->lParam));
      return true;
    });
    slider_->AttachEventHandler(EventType::ValueChange, [this](EventArgs*) {
      log_.push_back("slider.change " + std::to_string(slider_->GetValue()));
      return true;
    });
    window_->PaintAll();
    // The first window of a process under openbox on a loaded machine can take its time.
    ASSERT_TRUE(RunUntil(
        [this] {
          platform::Rect rect;
          // Keys go where the server's focus is: under a window manager, only once it has
          // activated the window.
          return platform::IsWindowVisible(window_->GetHWND()) &&
                 platform::GetWindowRect(window_->GetHWND(), &rect) &&
                 platform_testing::HoldsFocusOnServer(window_->GetHWND()) && Shot(nullptr);
        },
        kFirstShowLimit));
    // Lets late events from the first show settle before the client origin is read. The origin is
    // kept for the whole test, and ScreenX and ScreenY build on it.
    WaitForInput();
    origin_ = {0, 0};
    ASSERT_TRUE(platform::ClientToScreen(window_->GetHWND(), &origin_));
  }

  // Goes from the window outwards: destroy it, pump the loop so that posted messages run, shut the
  // framework down, then drop the loop. The X server stops last, because the others use its
  // display.
  void TearDown() override {
    if (!alive_.expired()) platform::DestroyWindow(window_->GetHWND());
    // The condition is never true, so this simply runs the loop for 50 ms.
    RunUntil([] { return false; }, std::chrono::milliseconds(50));
    GlobalManager::Shutdown();
    loop_.reset();
    std::filesystem::current_path(previous_);
    server_.Stop();
  }

  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return platform_testing::RunLoopUntil(*loop_, done, limit);
  }

  // Runs the fake clock until the lists' animations and the bars' repeats are done.
  void RunTimers(int frames = 1000) {
    // The cap keeps an animation that never ends from hanging the test.
    for (int i = 0; i < frames && timers_.PendingCount() > 0; ++i) {
      nowUs_ += TimerManager::kTickUs;
      timers_.Poll();
    }
  }
  // Moves the fake clock by 50 ms a step, whether or not a timer is pending, unlike RunTimers.
  void Tick(int count) {
    for (int i = 0; i < count; ++i) {
      nowUs_ += 50000;
      timers_.Poll();
    }
  }

  // The window as the server has it, painted up to date; saved as |name|.png when named.
  bool Shot(const char* name) {
    window_->PaintAll();
    if (!name) return platform_testing::CaptureWindow(window_->GetHWND(), &shot_);
    // The prefix keeps the run under openbox from overwriting the screenshots of the plain run.
    return platform_testing::CaptureWindowAs(
        window_->GetHWND(),
        platform_testing::ScreenshotFolder("qm_ui_gallery_test") + "/" +
            (platform_testing::PrivateXServer::WindowManagerRequested() ? "openbox-" : "") + name +
            ".png",
        &shot_);
  }
  // The row whose colour shows at window point (x, y); -1 for none.
  int RowAt(int x, int y) {
    const std::uint32_t pixel = shot_.At(x, y);
    // Needs an exact colour match, so the point must lie on bare row background. The tests read 5
    // px in from a list's left edge.
    for (int i = 0; i < kRows; ++i) {
      if (pixel == RowColor(i)) return i;
    }
    return -1;
  }
  // After moving the pointer there and letting the events in.
  void WaitForInput() {
    // XSync waits until the server has handled the requests sent so far, and False keeps the
    // events already queued. The loop then gets 60 ms to dispatch them.
    XSync(platform::x11::XConnection::ForCurrentThread()->display(), False);
    RunUntil([] { return false; }, std::chrono::milliseconds(60));
  }
  // Window client points on the screen (a window manager may have moved the window).
  int ScreenX(int x) const { return origin_.x + x; }
  int ScreenY(int y) const { return origin_.y + y; }

  platform_testing::PrivateXServer server_;
  testing_support::ScopedTempDir temp_;
  std::filesystem::path previous_;
  std::unique_ptr<base::UIMessageLoop> loop_;
  Gallery* window_ = nullptr;
  std::weak_ptr<base::WeakFlag> alive_;
  ListBox* list_ = nullptr;
  VirtualListBox* vlist_ = nullptr;
  Combo* combo_ = nullptr;
  Slider* slider_ = nullptr;
  Rows rows_;
  // The latest capture. RowAt and the pixel checks read this and not the live window, so a Shot
  // has to come first after each change.
  WindowSnapshot shot_;
  std::vector<std::string> log_;
  platform::Point origin_;
  // Declared before timers_, whose clock reads it.
  int64_t nowUs_ = 0;
  TimerManager timers_;
};

// Runs the same steps on both lists. One holds 50 real rows and the other makes do with a few
// elements, yet the same pixels are expected.
TEST_F(GalleryTest, BothListsScrollByWheelAndThumb) {
  Shot("gallery");
  for (int left : {kListLeft, kVirtualLeft}) {
    SCOPED_TRACE(left);
    EXPECT_EQ(RowAt(left + 5, kListTop + 5), 0);
    XTestInput::MoveTo(ScreenX(left + 50), ScreenY(kListTop + 100));
    WaitForInput();
    // Button 5 is a wheel notch down. Three notches have to bring row 12 to the top, which is 360
    // px or 120 px each.
    for (int i = 0; i < 3; ++i) XTestInput::Click(5);
    WaitForInput();
    RunTimers();
    ASSERT_TRUE(Shot(left == kListLeft ? "list-wheel" : "virtual-wheel"));
    EXPECT_EQ(RowAt(left + 5, kListTop + 5), 12);
    // The thumb: 60 px of a 300-px bar at the right edge; 120 px down is 600 px of content.
    ScrollableBox* box = left == kListLeft ? static_cast<ScrollableBox*>(list_) : vlist_;
    // Back to the top, so that the thumb starts at the bar's beginning and the drag distance
    // converts directly.
    box->SetScrollPosY(0);
    const UiRect thumb = box->GetVScrollBar()->GetThumbRect();
    // The view shows 300 of 1500 px, a fifth, so the thumb takes a fifth of the 300-px bar.
    ASSERT_EQ(thumb.Height(), 60);
    const int x = (thumb.left + thumb.right) / 2;
    XTestInput::MoveTo(ScreenX(x), ScreenY(thumb.top + 10));
    WaitForInput();
    XTestInput::Press(1);
    WaitForInput();
    // Grabbed 10 px into the thumb and moved to 130, the thumb travels 120 of its 240 px. That is
    // half of the 1200 px the content can scroll, so row 20 comes to the top.
    XTestInput::MoveTo(ScreenX(x), ScreenY(thumb.top + 130));
    WaitForInput();
    // Lets 100 ms pass on the fake clock while the button is still down, so that the bar's timer
    // work falls within the drag.
    Tick(2);
    XTestInput::Release(1);
    WaitForInput();
    ASSERT_TRUE(Shot(left == kListLeft ? "list-thumb" : "virtual-thumb"));
    EXPECT_EQ(RowAt(left + 5, kListTop + 5), 20);
  }
}

TEST_F(GalleryTest, AClickAndKeysSelectRowsAndScrollThemIntoView) {
  // The third visible row.
  XTestInput::ClickAt(ScreenX(kListLeft + 50), ScreenY(kListTop + 2 * kRowHeight + 10));
  ASSERT_TRUE(RunUntil([this] { return !log_.empty(); }));
  EXPECT_EQ(log_, std::vector<std::string>{"list.select 2"});
  // Each key starts from the row the one before it selected: 2, then 3, 49 and 0. The selection
  // changes every time, so waiting for a log entry is enough.
  for (auto [key, row] : {std::pair{XK_Down, 3}, std::pair{XK_End, 49}, std::pair{XK_Home, 0}}) {
    log_.clear();
    XTestInput::Key(key);
    ASSERT_TRUE(RunUntil([this] { return !log_.empty(); })) << key;
    EXPECT_EQ(list_->GetCurSel(), row);
    RunTimers();
    ASSERT_TRUE(Shot(key == XK_End ? "list-end" : "list-keys"));
    // The selected row lies inside the view.
    bool seen = false;
    // Samples every 10 px, so a fully visible 30-px row is met three times and cannot fall between
    // samples.
    for (int y = kListTop; y < kListTop + 300; y += 10) seen |= RowAt(kListLeft + 5, y) == row;
    EXPECT_TRUE(seen) << row;
  }
}

TEST_F(GalleryTest, TheComboPopupPicksClosesAndScrolls) {
  const UiRect comboRect = combo_->GetPos();
  XTestInput::ClickAt(ScreenX(comboRect.left + 20), ScreenY(comboRect.top + 10));
  ASSERT_TRUE(RunUntil([this] { return combo_->GetPopup() != nullptr; }));
  CComboWnd* popup = combo_->GetPopup();
  // Below the combo: 150 px (17 rows capped), one pixel down.
  const UiRect expected{ScreenX(comboRect.left), ScreenY(comboRect.bottom) + 1,
                        ScreenX(comboRect.right), ScreenY(comboRect.bottom) + 1 + 150};
  EXPECT_EQ(popup->GetPlacement(), expected);
  platform::Rect mapped;
  // GetPlacement gives the computed place. The server's window may get there later, so its real
  // position is polled.
  ASSERT_TRUE(RunUntil([&] {
    return platform::GetWindowRect(popup->GetHWND(), &mapped) && mapped.left == expected.left &&
           mapped.top == expected.top && platform::IsWindowVisible(popup->GetHWND());
  }));
  EXPECT_EQ(mapped.height(), 150);
  // The capture waits until the pop-up is fully opaque, or the screenshot would show it half
  // faded.
  ASSERT_TRUE(RunUntil([&] { return popup->GetWindowAlpha() == 255; }));
  WindowSnapshot popupShot;
  popup->PaintAll();
  ASSERT_TRUE(platform_testing::CaptureWindow(popup->GetHWND(), &popupShot));
  platform_testing::WritePng(
      popupShot, platform_testing::ScreenshotFolder("qm_ui_gallery_test") + "/combo-popup.png");
  // The wheel scrolls the 17-row list inside it.
  XTestInput::MoveTo(expected.left + 50, expected.top + 50);
  WaitForInput();
  XTestInput::Click(5);
  WaitForInput();
  RunTimers();
  EXPECT_GT(combo_->GetListBox()->GetScrollPos().y, 0);
  // A click on a row: one Select from the combo, the pop-up gone, the text shown.
  log_.clear();
  // Which row lies here depends on how far the wheel scrolled. The test therefore asks the combo
  // for the index and only requires that it is not the first row.
  XTestInput::ClickAt(expected.left + 50, expected.top + 45);
  ASSERT_TRUE(RunUntil([this] { return combo_->GetPopup() == nullptr; }));
  // Checked once the pop-up is gone, so a second Select raised while it closed would be counted
  // too.
  ASSERT_EQ(log_.size(), 1u);
  const int picked = combo_->GetCurSel();
  EXPECT_GT(picked, 0);
  EXPECT_EQ(log_[0], "combo.select " + std::to_string(picked) + " -1");
  ASSERT_TRUE(Shot("combo-picked"));
  // An outside click closes it without Select.
  log_.clear();
  XTestInput::ClickAt(ScreenX(comboRect.left + 20), ScreenY(comboRect.top + 10));
  ASSERT_TRUE(RunUntil([this] { return combo_->GetPopup() != nullptr; }));
  // An outside click can only reach the pop-up through the grab, so the click has to wait until
  // the grab is held.
  ASSERT_TRUE(RunUntil([] { return platform::GetPopupGrab() != 0; }));
  // Screen coordinates: inside the 1600 x 1000 screen but well clear of the 900 x 640 window
  // placed at (100, 80).
  XTestInput::ClickAt(1500, 900);
  ASSERT_TRUE(RunUntil([this] { return combo_->GetPopup() == nullptr; }));
  EXPECT_TRUE(log_.empty());
}

TEST_F(GalleryTest, ASliderDragReleasedAtLeftPlus110Sets52AndAHalf) {
  const UiRect rc = slider_->GetPos();
  const UiRect thumb = slider_->GetThumbRect();
  // The middle of the 10-px thumb, so the press holds the thumb and does not count as a click on
  // the bar.
  XTestInput::MoveTo(ScreenX(thumb.left + 5), ScreenY(thumb.top + 5));
  WaitForInput();
  XTestInput::Press(1);
  WaitForInput();
  // A stop on the way. If dragging raised ValueChange by itself, this move would add an entry and
  // the log check below would fail.
  XTestInput::MoveTo(ScreenX(rc.left + 60), ScreenY(thumb.top + 5));
  WaitForInput();
  XTestInput::MoveTo(ScreenX(rc.left + 110), ScreenY(thumb.top + 5));
  WaitForInput();
  XTestInput::Release(1);
  ASSERT_TRUE(RunUntil([this] { return !log_.empty(); }));
  // Gives a second, unwanted event time to arrive before the log is compared.
  WaitForInput();
  // The thumb's centre can travel 200 of the 210 px, starting 5 px in. At 110 it has covered 105
  // of 200, which is 52.5 on a scale of 0 to 100.
  EXPECT_EQ(log_, std::vector<std::string>{"slider.change " + std::to_string(52.5)});
  EXPECT_DOUBLE_EQ(slider_->GetValue(), 52.5);
  ASSERT_TRUE(Shot("slider"));
  // Progress and circle pixels: the bars' fills and the circle's arc at the top right.
  auto green = [this](int x, int y) { return shot_.At(x, y) == 0xFF00A000u; };
  const UiRect hbar = window_->FindControlByName(L"hbar")->GetPos();
  // At value 50 the fill covers the left 100 of 200 px, so a point near each end tells filled from
  // empty.
  EXPECT_TRUE(green(hbar.left + 2, hbar.top + 6));
  EXPECT_FALSE(green(hbar.right - 2, hbar.top + 6));
  const UiRect vbar = window_->FindControlByName(L"vbar")->GetPos();
  // This bar is vertical and fills from the bottom: value 25 covers the lowest 25 of 100 px.
  EXPECT_TRUE(green(vbar.left + 6, vbar.bottom - 5));
  EXPECT_FALSE(green(vbar.left + 6, vbar.top + 5));
  const UiRect circle = window_->FindControlByName(L"circle")->GetPos();
  // Both points lie about 44 px from the centre, on the ring. A quarter drawn clockwise from the
  // top covers the right one in red, while the left one keeps the blue background.
  EXPECT_EQ(shot_.At(circle.left + 81, circle.top + 19), 0xFFFF0000u);
  EXPECT_EQ(shot_.At(circle.left + 19, circle.top + 19), 0xFF0000FFu);
}

}  // namespace
}  // namespace ui
