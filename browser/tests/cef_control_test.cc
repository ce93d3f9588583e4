// The off-screen browser control and its input filter on a window of the UI framework, with the
// browser runtime over a scripted DevTools peer: what the control sends reaches the peer as
// protocol commands, so each case reads exactly what the page would get. No Chromium runs here.
// The window is a real X window on a private X server (the wheel asks which window is under the
// pointer, the capture is the window system's).

// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "browser/cef_control.h"
#include "browser/cef_manager.h"
#include "browser/cef_native_control.h"
#include "browser/client_app.h"
#include "browser/runtime/cef_app.h"
#include "browser/runtime/paint_frame.h"
#include "browser/runtime/tests/fake_chromium.h"
#include "browser/tests/browser_test_support.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/x_test_input.h"
#include "platform/ui_message_loop.h"
#include "platform/window_constants.h"
#include "platform/window_input_extras.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "testing/temp_dir.h"
#include "ui/core/box.h"
#include "ui/core/global_manager.h"
#include "ui/core/window.h"
#include "ui/core/window_impl_base.h"

namespace {

using cef_runtime_testing::FakeChromium;
using namespace platform;  // NOLINT(google-build-using-namespace): the message vocabulary

constexpr const char* kGlobalXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Global><Font id="0" name="DejaVu Sans" size="12" default="true"/>
<TextColor name="grey" value="#FF808080"/></Global>
)";

// The control's place in its window and the sentinel point the cases end with.
constexpr int kLeft = 100;
constexpr int kTop = 50;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kSentinelX = 777;
constexpr int kSentinelY = 555;

LParam At(int control_x, int control_y) {
  return MakePointParam(kLeft + control_x, kTop + control_y);
}

// One page input as a line: "mousePressed left 10,20 1" (button, control point, click count),
// "mouseWheel 5,5 0,-100", "rawKeyDown 16 ShiftRight 2" (key code, code, location), "char a",
// and the page script's "focus" / "blur".
std::string Describe(const Json::Value& command) {
  const std::string method = command["method"].asString();
  const Json::Value& p = command["params"];
  if (method == "Input.dispatchMouseEvent") {
    std::string line = p["type"].asString() + " ";
    if (p["type"] == "mouseWheel") {
      return line + std::to_string(p["x"].asInt()) + "," + std::to_string(p["y"].asInt()) + " " +
             std::to_string(p["deltaX"].asInt()) + "," + std::to_string(p["deltaY"].asInt());
    }
    return line + p["button"].asString() + " " + std::to_string(p["x"].asInt()) + "," +
           std::to_string(p["y"].asInt()) + " " + std::to_string(p["clickCount"].asInt());
  }
  if (method == "Input.dispatchKeyEvent") {
    if (p["type"] == "char") return "char " + p["text"].asString();
    return p["type"].asString() + " " + std::to_string(p["windowsVirtualKeyCode"].asInt()) + " " +
           p["code"].asString() + " " + std::to_string(p["location"].asInt()) +
           (p["isKeypad"].asBool() ? " keypad" : "") + (p["isSystemKey"].asBool() ? " system" : "");
  }
  if (method == "Runtime.callFunctionOn") {
    const Json::Value& args = p["arguments"];
    if (args.isArray() && !args.empty()) {
      std::string kind = args[0]["value"].asString();
      if (kind == "focus" || kind == "blur") return kind;
    }
  }
  return "";
}

// A skin window holding one browser control, made by the test, at (100, 50), 800 x 600.
class TestWindow : public ui::WindowImplBase {
 public:
  explicit TestWindow(ui::Control* control) : control_(control) {}

 protected:
  std::wstring GetSkinDirectory() override { return L""; }
  std::wstring GetSkinFileName() override {
    return L"<Window shadowattached=\"false\" size=\"1000,700\"><Box bkcolor=\"grey\">"
           L"<CefControl margin=\"100,50,0,0\" width=\"800\" height=\"600\"/></Box></Window>";
  }
  ui::Control* CreateCustomControl(const std::wstring& class_name) override {
    return class_name == L"CefControl" ? std::exchange(control_, nullptr) : nullptr;
  }

 private:
  ui::Control* control_;
};

class CefControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_server_.Start());
    platform::InstallUiMessageLoop();
    ASSERT_TRUE(ui_.Start(base::MessageLoopType::kUI));
    cef_runtime::SetShutdownTimeouts(std::chrono::milliseconds(2000),
                                     std::chrono::milliseconds(500));
    CefSettings settings;
    ASSERT_TRUE(cef_runtime::InitializeOverPipe(fake_.client_read_fd(), fake_.client_write_fd(),
                                                settings, new web_comp::ClientApp()));
    ui_.RunOn([this] {
      previous_dir_ = std::filesystem::current_path();
      std::filesystem::current_path(temp_.path());
      std::filesystem::create_directories("resources/themes/default");
      std::filesystem::create_directories("resources/lang");
      std::ofstream("resources/themes/default/global.xml") << kGlobalXml;
      setenv("QM_DPI", "96", 1);
      ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
    });
  }

  void TearDown() override {
    ui_.RunOn([this] {
      if (window_) DestroyWindow(window_->GetHWND());  // the window deletes itself
    });
    CefShutdown();
    ui_.RunOn([this] {
      ui::GlobalManager::Shutdown();
      std::filesystem::current_path(previous_dir_);
    });
    ui_.Stop();
    x_server_.Stop();
  }

  // A shown 1000 x 700 window at the screen's top-left with |control| at (100, 50), 800 x 600;
  // returns once the control's browser exists.
  // |before_browser| runs on the UI thread right after the control was initialised, before its
  // browser can be reported.
  void Place(web_comp::CefControl* control, const std::function<void()>& before_browser = {}) {
    control_ = control;
    // The pointer rests outside the window: the window is live, and only the test's own
    // messages may reach the control.
    platform_testing::XTestInput::MoveTo(1270, 790);
    ui_.RunOn([&] {
      window_ = new TestWindow(control_);
      ASSERT_NE(window_->Create(0, L"browser control", 0, 0, false, {0, 0, 1000, 700}), 0u);
      window_->ShowWindow(true, false);
      window_->PaintAll();
      if (before_browser) before_browser();
    });
    ASSERT_TRUE(Eventually([this] { return control_->GetBrowser() != nullptr; }));
    // A page context, so the page script's focus and blur have somewhere to go.
    Json::Value context;
    context["context"]["id"] = 1;
    context["context"]["origin"] = "https://example.test";
    context["context"]["auxData"]["frameId"] = "T1";
    context["context"]["auxData"]["isDefault"] = true;
    fake_.Event("Runtime.executionContextCreated", context, "S1");
    mark_ = fake_.Commands().size();
  }

  // Polls |condition| on the UI thread until it holds (bounded).
  bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ui_.RunOn(condition)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Offers one message to the filter on the UI thread; returns whether it was consumed.
  bool Filter(MessageId message, WParam wparam, LParam lparam) {
    return ui_.RunOn([&] {
      bool handled = true;
      control_->FilterMessage(message, wparam, lparam, handled);
      return handled;
    });
  }

  // What the page received since the last call: ends with a move to the sentinel point and waits
  // until it arrives, so everything sent before it is in.
  std::vector<std::string> PageInput() {
    ui_.RunOn([this] {
      control_->SetVisible(true);
      control_->SetEnabled(true);
    });
    Filter(WM_MOUSEMOVE, 0, At(kSentinelX, kSentinelY));
    const std::string sentinel =
        "mouseMoved none " + std::to_string(kSentinelX) + "," + std::to_string(kSentinelY) + " 0";
    std::vector<std::string> lines;
    for (int moves = fake_.Count("Input.dispatchMouseEvent");; ++moves) {
      std::vector<Json::Value> commands = fake_.Commands();
      lines.clear();
      for (size_t i = mark_; i < commands.size(); ++i) {
        std::string line = Describe(commands[i]);
        if (line == sentinel) {
          mark_ = i + 1;
          return lines;
        }
        if (!line.empty()) lines.push_back(line);
      }
      if (fake_.WaitForCommand("Input.dispatchMouseEvent", moves).isNull()) {
        ADD_FAILURE() << "the sentinel move never reached the page";
        return lines;
      }
    }
  }

  platform_testing::PrivateXServer x_server_;
  browser_testing::UiThread ui_;
  FakeChromium fake_;
  testing_support::ScopedTempDir temp_;
  std::filesystem::path previous_dir_;
  ui::Window* window_ = nullptr;  // owns itself
  web_comp::CefControl* control_ = nullptr;
  WindowHandle other_ = 0;
  size_t mark_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(CefControlTest, MouseMessagesReachThePageInTheControlsCoordinates) {
  Place(new web_comp::CefControl());
  // Outside the control moves and releases reach the page only while the window holds the
  // capture; a press outside never does.
  Filter(WM_MOUSEMOVE, 0, MakePointParam(20, 20));
  Filter(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(20, 20));
  Filter(WM_LBUTTONUP, 0, MakePointParam(20, 20));
  EXPECT_EQ(PageInput(), Lines{});

  // A press inside focuses the page first, then clicks, and is left to the framework too.
  EXPECT_FALSE(Filter(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 20)));
  ui_.RunOn([this] { SetCapture(window_->GetHWND()); });
  EXPECT_FALSE(Filter(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(20, 20)));
  EXPECT_FALSE(Filter(WM_LBUTTONUP, 0, MakePointParam(20, 20)));
  ui_.RunOn([] { ReleaseCapture(); });
  EXPECT_EQ(PageInput(), (Lines{"focus", "mousePressed left 10,20 1", "mouseMoved left -80,-30 0",
                                "mouseReleased left -80,-30 1"}));

  // A double click: the real button, a count of 2 (its release too), consumed. The right
  // button's release is in the control's coordinates like every other event.
  for (auto [down, dbl, up] : {std::tuple{WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, WM_RBUTTONUP},
                               std::tuple{WM_MBUTTONDOWN, WM_MBUTTONDBLCLK, WM_MBUTTONUP},
                               std::tuple{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP}}) {
    EXPECT_FALSE(Filter(down, 0, At(30, 40)));
    EXPECT_FALSE(Filter(up, 0, At(30, 40)));
    EXPECT_TRUE(Filter(dbl, 0, At(30, 40)));
    EXPECT_FALSE(Filter(up, 0, At(30, 40)));
  }
  const Lines expected_clicks = {
      "mousePressed right 30,40 1",  "mouseReleased right 30,40 1",  "mousePressed right 30,40 2",
      "mouseReleased right 30,40 2", "mousePressed middle 30,40 1",  "mouseReleased middle 30,40 1",
      "mousePressed middle 30,40 2", "mouseReleased middle 30,40 2", "mousePressed left 30,40 1",
      "mouseReleased left 30,40 1",  "mousePressed left 30,40 2",    "mouseReleased left 30,40 2"};
  EXPECT_EQ(PageInput(), expected_clicks);

  // The pointer leaving the window, and leaving the control for another part of the window:
  // the page hears both; the framework still sees the window's leave.
  EXPECT_FALSE(Filter(WM_MOUSEMOVE, 0, At(5, 5)));
  EXPECT_FALSE(Filter(WM_MOUSEMOVE, 0, MakePointParam(20, 20)));
  EXPECT_FALSE(Filter(WM_MOUSELEAVE, 0, 0));
  EXPECT_EQ(PageInput(),
            (Lines{"mouseMoved none 5,5 0", "mouseMoved none -1,-1 0", "mouseMoved none -1,-1 0"}));
}

TEST_F(CefControlTest, HiddenDisabledOrBrowserlessControlsForwardAndConsumeNothing) {
  Place(new web_comp::CefControl());
  struct Message {
    MessageId message;
    WParam wparam;
    LParam lparam;
  };
  const std::vector<Message> messages = {
      {WM_MOUSEMOVE, 0, At(1, 1)}, {WM_LBUTTONDOWN, 0, At(1, 1)}, {WM_LBUTTONDBLCLK, 0, At(1, 1)},
      {WM_LBUTTONUP, 0, At(1, 1)}, {WM_MOUSELEAVE, 0, 0},         {WM_CAPTURECHANGED, 0, 0},
      {WM_CANCELMODE, 0, 0},       {WM_KEYDOWN, VK_RETURN, 0},    {WM_CHAR, 'a', 0}};
  for (int variant = 0; variant < 2; ++variant) {
    ui_.RunOn([&] {
      control_->SetFocus();
      if (variant == 0) control_->SetVisible(false);
      if (variant == 1) control_->SetEnabled(false);
    });
    for (const Message& m : messages) {
      EXPECT_FALSE(Filter(m.message, m.wparam, m.lparam)) << variant << " " << m.message;
    }
    Lines got = PageInput();
    // The focus moves as the framework moves it; hiding or disabling takes it away.
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string& l) { return l == "focus" || l == "blur"; }),
              got.end());
    EXPECT_EQ(got, Lines{}) << variant;
  }
  // Made but never put into a window: no handler, no browser.
  ui_.RunOn([&] {
    web_comp::CefControl lone;
    for (const Message& m : messages) {
      bool handled = true;
      lone.FilterMessage(m.message, m.wparam, m.lparam, handled);
      EXPECT_FALSE(handled) << m.message;
    }
  });
}

TEST_F(CefControlTest, TheWheelScrollsOnlyOverTheControlAndShiftMakesItHorizontal) {
  Place(new web_comp::CefControl());
  const auto wheel = [](int delta, WParam keys) {
    return (static_cast<WParam>(static_cast<std::uint16_t>(delta)) << 16) | keys;
  };
  // The window lies at the screen's top-left, so screen and client points agree.
  EXPECT_TRUE(Filter(WM_MOUSEWHEEL, wheel(-120, 0), At(5, 6)));
  EXPECT_TRUE(Filter(WM_MOUSEWHEEL, wheel(120, MK_SHIFT), At(7, 8)));
  EXPECT_FALSE(Filter(WM_MOUSEWHEEL, wheel(120, 0), MakePointParam(20, 20)));  // beside it
  // Over another window lying above this one.
  ui_.RunOn([this] {
    WindowClass window_class{"QmOtherWindow", 0, &DefWindowProc, CursorKind::kArrow};
    RegisterWindowClass(window_class);
    other_ = CreateWindowEx(0, "QmOtherWindow", "other", WS_POPUP | WS_VISIBLE, 300, 300, 100, 100,
                            0, nullptr);
  });
  ASSERT_TRUE(Eventually([this] { return WindowFromPoint({310, 310}) == other_; }));
  EXPECT_FALSE(Filter(WM_MOUSEWHEEL, wheel(120, 0), MakePointParam(310, 310)));
  ui_.RunOn([this] { DestroyWindow(other_); });
  // Towards the player scrolls down; with Shift, sideways.
  EXPECT_EQ(PageInput(), (Lines{"mouseWheel 5,6 0,100", "mouseWheel 7,8 -100,0"}));
}

TEST_F(CefControlTest, KeysReachThePageOnlyWhileTheControlHasTheFocus) {
  Place(new web_comp::CefControl());
  EXPECT_FALSE(Filter(WM_KEYDOWN, 'A', 0));
  EXPECT_EQ(PageInput(), Lines{});
  ui_.RunOn([this] { control_->SetFocus(); });
  const struct {
    MessageId message;
    WParam wparam;
    LParam lparam;
    const char* page;
  } kCases[] = {
      {WM_KEYDOWN, 'A', 0, "rawKeyDown 65 KeyA 0"},
      {WM_CHAR, 'a', 0, "char a"},
      {WM_KEYUP, 'A', 0, "keyUp 65 KeyA 0"},
      {WM_SYSKEYDOWN, VK_F4, 0, "rawKeyDown 115 F4 0 system"},
      {WM_SYSCHAR, 'x', 0, "char x"},
      {WM_SYSKEYUP, VK_F4, 0, "keyUp 115 F4 0 system"},
      // The pad's Enter is the extended one; the pad's navigation keys are the plain ones.
      {WM_KEYDOWN, VK_RETURN, kKeyExtendedBit, "rawKeyDown 13 Enter 0 keypad"},
      {WM_KEYDOWN, VK_RETURN, 0, "rawKeyDown 13 Enter 0"},
      {WM_KEYDOWN, VK_HOME, 0, "rawKeyDown 36 Home 0 keypad"},
      {WM_KEYDOWN, VK_HOME, kKeyExtendedBit, "rawKeyDown 36 Home 0"},
      // The window system names the side; the page gets the neutral key and the side.
      {WM_KEYDOWN, VK_RSHIFT, 0, "rawKeyDown 16 ShiftRight 2"},
      {WM_KEYUP, VK_LCONTROL, 0, "keyUp 17 ControlLeft 1"},
      // A character beyond U+FFFF arrives whole.
      {WM_CHAR, 0x1F600, 0, "char \xF0\x9F\x98\x80"},
  };
  Lines expected = {"focus"};
  for (const auto& c : kCases) {
    EXPECT_TRUE(Filter(c.message, c.wparam, c.lparam)) << c.page;
    expected.push_back(c.page);
  }
  EXPECT_EQ(PageInput(), expected);
  // Another control takes the focus: the page's focused element is blurred, keys stay with the
  // framework.
  ui_.RunOn([this] { window_->SetFocusedControl(nullptr); });
  EXPECT_FALSE(Filter(WM_KEYDOWN, 'B', 0));
  EXPECT_EQ(PageInput(), Lines{"blur"});
}

TEST(KeyModifiersTest, KeypadSidesAndLocksComeFromTheKeyAndTheKeyState) {
  // Left Shift, right Control and Caps Lock as the window system saw them.
  static constexpr auto kState = [](int vk) -> std::int16_t {
    switch (vk) {
      case VK_SHIFT:
      case VK_LSHIFT:
      case VK_CONTROL:
      case VK_RCONTROL:
        return static_cast<std::int16_t>(0x8000);
      case VK_CAPITAL:
        return 1;
      default:
        return 0;
    }
  };
  constexpr uint32_t kHeld = EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_CAPS_LOCK_ON;
  const struct {
    int vk;
    LParam lparam;
    uint32_t added;
  } kCases[] = {
      {'A', 0, 0},
      {VK_NUMPAD0 + 7, 0, EVENTFLAG_IS_KEY_PAD},
      {VK_ADD, 0, EVENTFLAG_IS_KEY_PAD},
      {0x6C /* separator */, 0, 0},
      {VK_DIVIDE, kKeyExtendedBit, EVENTFLAG_IS_KEY_PAD},
      {VK_CLEAR, 0, EVENTFLAG_IS_KEY_PAD},
      {VK_NUMLOCK, kKeyExtendedBit, EVENTFLAG_IS_KEY_PAD},
      {VK_RETURN, kKeyExtendedBit, EVENTFLAG_IS_KEY_PAD},
      {VK_RETURN, 0, 0},
      {VK_PRIOR, 0, EVENTFLAG_IS_KEY_PAD},
      {VK_DOWN, kKeyExtendedBit, 0},
      {VK_INSERT, 0, EVENTFLAG_IS_KEY_PAD},
      {VK_DELETE, kKeyExtendedBit, 0},
      {VK_SHIFT, 0, EVENTFLAG_IS_LEFT},
      {VK_CONTROL, 0, EVENTFLAG_IS_RIGHT},
      {VK_MENU, 0, 0},
      {VK_LMENU, 0, EVENTFLAG_IS_LEFT},
      {VK_RSHIFT, 0, EVENTFLAG_IS_RIGHT},
      {VK_LWIN, 0, EVENTFLAG_IS_LEFT},
      {VK_RWIN, 0, EVENTFLAG_IS_RIGHT},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(web_comp::KeyModifiersFromMessage(static_cast<WParam>(c.vk), c.lparam, kState),
              kHeld | c.added)
        << "key " << c.vk << " extended " << (c.lparam != 0);
  }
}

// Frames of one colour, premultiplied BGRA as the runtime hands them over.
std::vector<uint8_t> Frame(int width, int height, uint32_t argb) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &argb, 4);
  return pixels;
}

TEST_F(CefControlTest, FramesArePaintedWholeAndClippedAndSurviveAnEmptyFrame) {
  Place(new web_comp::CefControl());
  constexpr uint32_t kGrey = 0xFF808080;
  constexpr uint32_t kPage = 0xFF3366CC;
  constexpr uint32_t kOther = 0xFFCC6633;
  constexpr uint32_t kPopup = 0xFF11AA22;
  // The window's pixel at a point of the control after a full paint.
  auto pixel_after = [this](std::function<void()> step, std::vector<std::pair<int, int>> points) {
    return ui_.RunOn([&] {
      step();
      window_->PaintAll();
      ui::IRenderContext* rc = window_->GetRenderContext();
      std::vector<uint32_t> out;
      for (auto [x, y] : points) {
        uint32_t value = 0;
        std::memcpy(
            &value,
            rc->GetBits() + (static_cast<size_t>(kTop + y) * rc->GetWidth() + kLeft + x) * 4, 4);
        out.push_back(value);
      }
      return out;
    });
  };
  using Pixels = std::vector<uint32_t>;
  auto paint = [this](cef_paint_element_type_t type, int w, int h, uint32_t argb) {
    std::vector<uint8_t> frame = Frame(w, h, argb);
    control_->OnPaint(control_->GetBrowser(), type, {}, frame.data(), w, h);
  };
  ui_.RunOn([this] { control_->SetBkColor(L"grey"); });
  // A frame of the control's size covers it exactly.
  EXPECT_EQ(pixel_after([&] { paint(PET_VIEW, kWidth, kHeight, kPage); },
                        {{0, 0}, {kWidth - 1, kHeight - 1}, {-1, -1}, {kWidth, kHeight}}),
            (Pixels{kPage, kPage, kGrey, kGrey}));
  // An empty frame, then one of the old size again: drawn.
  EXPECT_EQ(pixel_after(
                [&] {
                  control_->OnPaint(control_->GetBrowser(), PET_VIEW, {}, "", 0, 0);
                  paint(PET_VIEW, kWidth, kHeight, kOther);
                },
                {{0, 0}}),
            (Pixels{kOther}));
  // Mid-resize frames: a larger one is cut at the control, a smaller one leaves the rest of the
  // control to its own background instead of wiping it transparent.
  EXPECT_EQ(pixel_after([&] { paint(PET_VIEW, kWidth + 100, kHeight + 100, kPage); },
                        {{kWidth - 1, kHeight - 1}, {kWidth, kHeight}}),
            (Pixels{kPage, kGrey}));
  EXPECT_EQ(pixel_after([&] { paint(PET_VIEW, 400, 300, kOther); }, {{399, 299}, {400, 300}}),
            (Pixels{kOther, kGrey}));
  // A pop-up hanging over the left edge: blitted from its tenth column on, at the control's edge.
  EXPECT_EQ(pixel_after(
                [&] {
                  paint(PET_VIEW, kWidth, kHeight, kPage);
                  control_->OnPopupSize(control_->GetBrowser(), CefRect(-10, 20, 200, 100));
                  paint(PET_POPUP, 200, 100, kPopup);
                },
                {{0, 20}, {189, 119}, {190, 120}, {0, 19}}),
            (Pixels{kPopup, kPopup, kPage, kPage}));
  EXPECT_EQ(ui_.RunOn([this] { return control_->popup_rect(); }), CefRect(-10, 20, 200, 100));
  // Hiding it forgets its place at once, before the runtime paints the page again.
  EXPECT_EQ(pixel_after([&] { control_->OnPopupShow(control_->GetBrowser(), false); }, {{0, 20}}),
            (Pixels{kPage}));
  // ... and asks the runtime for the page without it.
  EXPECT_FALSE(fake_.WaitForCommand("Page.captureScreenshot").isNull());
}

// A frame as the runtime's decoder hands it over: one colour, its id, the frame it follows and
// where the two differ.
cef_runtime::PaintFramePtr DecodedFrame(uint32_t argb, uint64_t id, uint64_t follows,
                                        cef_runtime::FrameArea changed) {
  auto frame = std::make_shared<cef_runtime::PaintFrame>();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->pixels = Frame(kWidth, kHeight, argb);
  frame->id = id;
  frame->follows = follows;
  frame->changed = changed;
  return frame;
}

TEST_F(CefControlTest, AFrameFollowingTheShownOneRepaintsOnlyWhereItChanged) {
  Place(new web_comp::CefControl());
  constexpr uint32_t kFirst = 0xFF3366CC;
  constexpr uint32_t kSecond = 0xFFCC6633;
  constexpr uint32_t kThird = 0xFF11AA22;
  using Pixels = std::vector<uint32_t>;
  // Hands a frame over and paints the window's damage as its paint message would, then reads the
  // window's pixels at control points. Every frame differs everywhere from the one before, so
  // what was painted again shows.
  auto after = [this](const cef_runtime::PaintFramePtr& frame,
                      const std::vector<std::pair<int, int>>& points) {
    return ui_.RunOn([&] {
      window_->OnPaint();  // whatever damage is still pending, first
      control_->OnPaintFrame(control_->GetBrowser(), PET_VIEW, {}, frame);
      window_->OnPaint();
      ui::IRenderContext* rc = window_->GetRenderContext();
      Pixels out;
      for (auto [x, y] : points) {
        uint32_t value = 0;
        std::memcpy(
            &value,
            rc->GetBits() + (static_cast<size_t>(kTop + y) * rc->GetWidth() + kLeft + x) * 4, 4);
        out.push_back(value);
      }
      return out;
    });
  };
  EXPECT_EQ(after(DecodedFrame(kFirst, 1, 0, {}), {{0, 0}, {kWidth - 1, kHeight - 1}}),
            (Pixels{kFirst, kFirst}))
      << "a page's first frame is painted whole";
  EXPECT_EQ(after(DecodedFrame(kSecond, 2, 1, {10, 20, 5, 5}),
                  {{10, 20}, {14, 24}, {15, 24}, {14, 25}, {9, 20}, {0, 0}}),
            (Pixels{kSecond, kSecond, kFirst, kFirst, kFirst, kFirst}))
      << "a frame following the shown one: only its changed area";
  EXPECT_EQ(after(DecodedFrame(kThird, 4, 3, {10, 20, 5, 5}), {{0, 0}, {kWidth - 1, kHeight - 1}}),
            (Pixels{kThird, kThird}))
      << "a frame following one the control never got: whole";
  EXPECT_EQ(after(DecodedFrame(kFirst, 5, 4, {}), {{0, 0}, {12, 22}}), (Pixels{kThird, kThird}))
      << "nothing changed: nothing painted again";
}

TEST_F(CefControlTest, ATranslucentControlBlendsThePageAsItsOwnLayerWould) {
  Place(new web_comp::CefControl());
  // Transparent, translucent and opaque pixels across a frame smaller than the control.
  auto frame = std::make_shared<cef_runtime::PaintFrame>();
  frame->width = 300;
  frame->height = 200;
  frame->pixels.resize(size_t{300} * 200 * 4);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      uint8_t* p = &frame->pixels[(size_t{300} * y + x) * 4];
      const int alpha = x * 255 / 299;
      p[0] = static_cast<uint8_t>(alpha * (y % 7) / 6);
      p[1] = static_cast<uint8_t>(alpha / 2);
      p[2] = static_cast<uint8_t>(alpha);
      p[3] = static_cast<uint8_t>(alpha);
    }
  }
  struct Result {
    bool same_pixels;
    int layer_paints;  // paints into the control's own layer during the direct blend
    uint32_t blended;  // an opaque pixel of the page, blended at 254
  };
  auto blend_both_ways = [&](const std::wstring& bk_color) {
    return ui_.RunOn([&] {
      control_->OnPaintFrame(control_->GetBrowser(), PET_VIEW, {}, frame);
      control_->SetAlpha(254);
      control_->SetBkColor(bk_color);
      std::unique_ptr<ui::IRenderContext> rcs[2];
      for (auto& rc : rcs) {
        rc = ui::GlobalManager::GetRenderFactory()->CreateRenderContext();
        rc->Resize(1000, 700);
        rc->DrawColor({0, 0, 1000, 700}, 0xFF808080, 255);
      }
      const ui::UiRect damage{0, 0, 1000, 700};
      const int paints = control_->paintCount();
      control_->PaintComposited(rcs[0].get(), damage);
      const int layer_paints = control_->paintCount() - paints;
      control_->ui::Control::PaintComposited(rcs[1].get(), damage);  // through a layer
      uint32_t blended = 0;
      std::memcpy(&blended, rcs[0]->GetBits() + (size_t{kTop} * 1000 + kLeft + 299) * 4, 4);
      return Result{std::memcmp(rcs[0]->GetBits(), rcs[1]->GetBits(), size_t{1000} * 700 * 4) == 0,
                    layer_paints, blended};
    });
  };
  const Result page_alone = blend_both_ways(L"");
  EXPECT_TRUE(page_alone.same_pixels);
  EXPECT_EQ(page_alone.layer_paints, 0) << "the page alone is blended straight onto the window";
  EXPECT_NE(page_alone.blended, 0xFF808080u);
  const Result with_background = blend_both_ways(L"grey");
  EXPECT_TRUE(with_background.same_pixels);
  EXPECT_EQ(with_background.layer_paints, 1) << "a control with a look of its own keeps its layer";
}

TEST_F(CefControlTest, AddressesLoadsAndTheControlsEnd) {
  int main_changes = 0;
  int address_changes = 0;
  int after_created = 0;
  std::vector<std::string> main_urls;
  auto* control = new web_comp::CefControl();
  control->AddressChangedCallback = [&](const std::wstring&) { ++address_changes; };
  control->MainFrameAddressChangedCallback = [&](const CefString& old_url, const CefString& url) {
    ++main_changes;
    main_urls.push_back(old_url.ToString() + " -> " + url.ToString());
  };
  control->AfterCreatedCallback = [&](CefRefPtr<CefBrowser>) { ++after_created; };
  // Before Init the address has nowhere to go; between Init and the browser both loads wait.
  ui_.RunOn([control] { control->LoadURL("https://early.test/"); });
  Place(control, [control] {
    control->LoadURL("https://one.test/");
    control->LoadURL("https://two.test/");
  });
  EXPECT_EQ(fake_.WaitForCommand("Page.navigate", 1)["params"]["url"].asString(),
            "https://two.test/");
  std::vector<std::string> navigated;
  for (const Json::Value& c : fake_.Commands()) {
    if (c["method"] == "Page.navigate") navigated.push_back(c["params"]["url"].asString());
  }
  EXPECT_EQ(navigated, (std::vector<std::string>{"https://one.test/", "https://two.test/"}));
  EXPECT_EQ(after_created, 1);

  // The main frame moves to a document, then to a fragment of it, then to another document.
  auto navigate = [&](const char* method, const Json::Value& params, int count) {
    fake_.Event(method, params, "S1");
    return Eventually([&] { return address_changes == count; });
  };
  Json::Value frame;
  frame["frame"]["id"] = "T1";
  frame["frame"]["url"] = "https://a.test/page";
  ASSERT_TRUE(navigate("Page.frameNavigated", frame, 1));
  Json::Value fragment;
  fragment["frameId"] = "T1";
  fragment["url"] = "https://a.test/page#part";
  ASSERT_TRUE(navigate("Page.navigatedWithinDocument", fragment, 2));
  frame["frame"]["url"] = "https://a.test/other";
  ASSERT_TRUE(navigate("Page.frameNavigated", frame, 3));
  EXPECT_EQ(main_urls,
            (std::vector<std::string>{" -> https://a.test/page",
                                      "https://a.test/page#part -> https://a.test/other"}));
  EXPECT_EQ(ui_.RunOn([this] { return control_->GetURL().ToString(); }), "https://a.test/other");
}

TEST_F(CefControlTest, AControlDestroyedWhileItsBrowserIsMadeLeavesNothingBehind) {
  int calls = 0;
  auto* control = new web_comp::CefControl();
  control->AfterCreatedCallback = [&](CefRefPtr<CefBrowser>) { ++calls; };
  control->LoadStartCallback = [&] { ++calls; };
  ui_.RunOn([&] {
    window_ = new TestWindow(control);
    ASSERT_NE(window_->Create(0, L"browser control", 0, 0, false, {0, 0, 1000, 700}), 0u);
    // Gone in the same turn of the UI loop: the browser cannot have been reported yet.
    window_->SetRoot(new ui::Box());
    window_->DeletePendingControls();
  });
  // The browser is made for nobody and closed as soon as it exists.
  EXPECT_FALSE(fake_.WaitForCommand("Target.closeTarget").isNull());
  // The window's messages no longer pass the control (a filter left behind would be a freed
  // object here).
  ui_.RunOn([this] {
    for (MessageId message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN}) {
      SendWindowMessage(window_->GetHWND(), message, 0, At(1, 1));
    }
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ui_.RunOn([] { return web_comp::CefManager::GetInstance()->browser_count(); }), 1);
}

TEST_F(CefControlTest, TheWindowedControlIsTheOffScreenControlWithoutAWindow) {
  auto* control = new web_comp::CefNativeControl();
  Place(control);
  EXPECT_EQ(control->GetBrowserWindowHandle(), nullptr);
  std::vector<uint8_t> frame = Frame(kWidth, kHeight, 0xFF102030);
  const uint32_t painted = ui_.RunOn([&] {
    control->OnPaint(control->GetBrowser(), PET_VIEW, {}, frame.data(), kWidth, kHeight);
    window_->PaintAll();
    uint32_t value = 0;
    ui::IRenderContext* rc = window_->GetRenderContext();
    std::memcpy(&value, rc->GetBits() + (static_cast<size_t>(kTop) * rc->GetWidth() + kLeft) * 4,
                4);
    return value;
  });
  EXPECT_EQ(painted, 0xFF102030u);
  EXPECT_FALSE(Filter(WM_LBUTTONDOWN, MK_LBUTTON, At(3, 4)));
  EXPECT_FALSE(Filter(WM_LBUTTONUP, 0, At(3, 4)));
  EXPECT_EQ(PageInput(), (Lines{"focus", "mousePressed left 3,4 1", "mouseReleased left 3,4 1"}));

  // No developer tools exist over the runtime's pipe: asking for them opens no second page and
  // tells nobody they became visible, and closing them afterwards closes nothing.
  const int targets = fake_.Count("Target.createTarget");
  int visibility_changes = 0;
  EXPECT_TRUE(ui_.RunOn([&] {
    control->DevToolsVisibilityCallback = [&](bool) { ++visibility_changes; };
    const bool accepted = control->AttachDevTools(nullptr);
    const bool attached = control->IsDevToolsAttached();
    control->DetachDevTools();
    return accepted && !attached;
  }));
  EXPECT_EQ(PageInput(), Lines{}) << "every command sent so far has reached the page";
  EXPECT_EQ(fake_.Count("Target.createTarget"), targets);
  EXPECT_EQ(ui_.RunOn([] { return web_comp::CefManager::GetInstance()->browser_count(); }), 1);
  EXPECT_EQ(visibility_changes, 0);
  ui_.RunOn([&] { control->DevToolsVisibilityCallback = nullptr; });
}

}  // namespace
