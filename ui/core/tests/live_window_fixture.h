#pragma once

// Live windows for the window suite: a private X server (with openbox when the suite runs in that
// configuration), the UI loop, the UI framework started in a temporary resource folder, a clock
// the test moves by hand for fades and the close delay, a control that logs every event it gets,
// and a skin window whose messages the test can count.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/dpi_manager.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "testing/temp_dir.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"
#include "ui/core/window_impl_base.h"
#include "ui/render/png_writer.h"
#include "ui/render/render_factory.h"
#include "ui/render/timer_manager.h"

// Xlib's macros (None, Bool, ...) must come after every header that names them otherwise.
#include <X11/Xlib.h>

#include "platform/testing/compositor_selection.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/ui_loop_runner.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"

namespace ui::test {

struct LoggedEvent {
  std::wstring control;
  EventType type;
  UiPoint point;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// Every event any LoggingButton received, in order.
inline std::vector<LoggedEvent>& EventLog() {
  static std::vector<LoggedEvent> log;
  return log;
}

inline size_t CountEvents(EventType type, const std::wstring& control = {}) {
  size_t n = 0;
  for (const LoggedEvent& e : EventLog()) {
    n += e.type == type && (control.empty() || e.control == control);
  }
  return n;
}

// A clickable control ("TestButton" in skins): released inside after a press it is activated and
// raises Click, as the button template does. It keeps caption presses like a button.
class LoggingButton : public Control {
 public:
  void HandleEvent(EventArgs* args) override {
    EventLog().push_back({GetName(), args->type, args->mousePoint, args->wParam, args->lParam});
    Control::HandleEvent(args);
  }
  void Activate() override {
    if (CanActivate() && GetWindow()) RaiseEvent(EventType::Click, 0, 0, 0, LastMousePos());
  }
  bool KeepsCaptionMouse() const override { return true; }
  bool IsPlainButton() const override { return true; }
};

// The same clicks and caption presses from a control that is no plain button (an edit, a button
// over a box): "TestKeeper" in skins.
class LoggingCaptionKeeper : public LoggingButton {
 public:
  bool IsPlainButton() const override { return false; }
};

// A skin window of the suite: the skin is the XML text given, counted messages, and a flag the
// destructor sets (the window deletes itself).
class SuiteWindow : public WindowImplBase {
 public:
  struct Record {
    int becameTop = 0;
    int closeMessages = 0;
    int destroyed = 0;
    int initWindow = 0;
    std::vector<UiRect> windowRectAtInit;
  };

  SuiteWindow(std::wstring skin, Record* record, TimerManager* timers)
      : skin_(std::move(skin)), record_(record) {
    SetTimerManagerForTesting(timers);
  }

  platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam) override {
    if (message == kMsgBecameTopWindow) ++record_->becameTop;
    if (message == platform::WM_CLOSE) ++record_->closeMessages;
    return WindowImplBase::HandleMessage(message, wparam, lparam);
  }

  using Window::DefaultProcedure;
  using Window::OnWindowMessage;

 protected:
  ~SuiteWindow() override { ++record_->destroyed; }
  std::string GetWindowClassName() const override { return "QmSuiteWindow"; }
  std::wstring GetSkinDirectory() override { return skin_.starts_with(L"<") ? L"" : L"win"; }
  std::wstring GetSkinFileName() override { return skin_; }
  void OnInitWindow() override { ++record_->initWindow; }

 private:
  std::wstring skin_;
  Record* record_;
};

class LiveWindowTest : public ::testing::Test {
 protected:
  // Semi-transparent black: the shadow image every window of the suite finds.
  static constexpr UiColor kShadowColor = 0x40000000u;

  void SetUp() override {
    ASSERT_TRUE(server_.Start(UnderWindowManager(), "1600x1000x24"));
    loop_ = std::make_unique<base::UIMessageLoop>();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_.path());
    std::filesystem::create_directories("resources/themes/default/win");
    std::filesystem::create_directories("resources/lang");
    WriteResource("global.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Global defaultfontcolor="text">
  <Font id="0" name="DejaVu Sans" size="12" default="true"/>
  <TextColor name="text" value="#FF000000"/>
  <TextColor name="red" value="#FFFF0000"/>
  <TextColor name="green" value="#FF00FF00"/>
  <TextColor name="blue" value="#FF0000FF"/>
</Global>
)");
    setenv("QM_DPI", "96", 1);
    GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
    RegisterBuiltinControl(L"TestButton", [] { return std::make_unique<LoggingButton>(); });
    RegisterBuiltinControl(L"TestKeeper", [] { return std::make_unique<LoggingCaptionKeeper>(); });
    WriteShadow();
    EventLog().clear();
    if (UnderWindowManager()) {
      ASSERT_TRUE(platform_testing::WaitForWindowManager(*loop_));
    }
  }

  void TearDown() override {
    // Windows still open go the way a player closes them.
    for (platform::WindowHandle handle : std::vector<platform::WindowHandle>(handles_)) {
      if (platform::IsWindow(handle)) platform::DestroyWindow(handle);
    }
    compositor_.Release();
    GlobalManager::Shutdown();
    DpiManager::Instance().SetScale(100);
    std::filesystem::current_path(previous_);
    loop_.reset();
    server_.Stop();
  }

  // Xvfb has no compositing manager: without this, windows made afterwards get no shadow margin
  // and no fades. Owned until the test ends.
  bool OwnCompositorSelection() { return compositor_.Own(); }

  static bool UnderWindowManager() {
    return platform_testing::PrivateXServer::WindowManagerRequested();
  }

  static void WriteResource(const std::string& path, const std::string& bytes) {
    const std::filesystem::path full = "resources/themes/default/" + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }

  static void WriteShadow() {
    std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(60, 60);
    rc->Clear();
    rc->DrawColor({0, 0, 60, 60}, kShadowColor, 255);
    std::filesystem::create_directories("resources/themes/default/public");
    ASSERT_TRUE(WritePng(*rc, "resources/themes/default/public/bk_shadow.png"));
  }

  // Runs the UI loop until |done| holds; false when it did not within the (generous) limit.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return platform_testing::RunLoopUntil(*loop_, done, limit);
  }

  // Lets whatever is on its way arrive (only to show that something does NOT happen).
  void Settle() { platform_testing::SettleLoop(*loop_, 25); }

  // Moves the test clock and runs the timers that became due.
  void Advance(int ms) {
    for (int step = 0; step < ms; step += 16) {
      nowUs_ += std::min(16, ms - step) * 1000;
      timers_.Poll();
    }
  }

  // A skin window created at (x, y), not yet shown; null when creation failed.
  SuiteWindow* Make(const std::wstring& skin, SuiteWindow::Record* record, int x = 100, int y = 100,
                    platform::WindowHandle owner = 0) {
    auto* window = new SuiteWindow(skin, record, &timers_);
    const platform::WindowHandle handle =
        window->Create(owner, L"suite", 0, 0, true, WindowRect{x, y, x + 10, y + 10});
    if (!handle) return nullptr;
    handles_.push_back(handle);
    return window;
  }

  // Shows the window and waits until it is on screen and painted fully faded in.
  bool ShowFadedIn(SuiteWindow* window) {
    window->ShowWindow(true, true);
    const platform::WindowHandle handle = window->GetHWND();
    if (!RunUntil([&] {
          return Viewable(handle) && window->GetRoot() && !window->GetRoot()->NeedsArrange();
        })) {
      return false;
    }
    Advance(400);
    const bool painted = RunUntil([&] {
      platform::Rect update;
      return window->GetWindowAlpha() == 255 && !platform::GetUpdateRect(handle, &update);
    });
    platform::Rect update;
    EXPECT_TRUE(painted) << "alpha " << int(window->GetWindowAlpha()) << " damage "
                         << platform::GetUpdateRect(handle, &update) << " " << update.left << ","
                         << update.top << "," << update.right << "," << update.bottom;
    return painted;
  }

  static bool Viewable(platform::WindowHandle handle) {
    return platform_testing::IsViewableOnServer(handle);
  }

  // The window's own drawable, kept under the suite's output folder as |name|.png; with
  // |alsoUnblended| also as |name|_unblended.png, the way a server without a compositor shows it.
  platform_testing::WindowSnapshot Shot(platform::WindowHandle handle, const std::string& name,
                                        bool alsoUnblended = false) {
    platform_testing::WindowSnapshot shot;
    const std::string path = platform_testing::ScreenshotFolder(
                                 UnderWindowManager() ? "qm_ui_window_openbox" : "qm_ui_window") +
                             "/" + name;
    EXPECT_TRUE(platform_testing::CaptureWindowAs(handle, path + ".png", &shot));
    if (alsoUnblended) {
      platform_testing::WritePng(shot, path + "_unblended.png",
                                 platform_testing::PngAlpha::kUnblended);
    }
    return shot;
  }

  platform_testing::PrivateXServer server_;
  platform_testing::CompositorSelection compositor_;
  std::unique_ptr<base::UIMessageLoop> loop_;
  testing_support::ScopedTempDir temp_;
  std::filesystem::path previous_;
  std::int64_t nowUs_ = 1'000'000;
  TimerManager timers_{[this] { return nowUs_; }, [](std::int64_t) {}};
  std::vector<platform::WindowHandle> handles_;
  // Outlive every window: a window still open at the end reports into its record as it goes.
  std::deque<SuiteWindow::Record> records_;

  SuiteWindow::Record& NewRecord() { return records_.emplace_back(); }
};

}  // namespace ui::test
