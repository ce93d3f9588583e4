// The pre-download confirmation and hover popup as real windows on a private X server, on the
// launcher's two threads: sizes and free space shown (Arabic with each value first), the answer
// reaching only a live panel, and the popup placed above the panel without taking the focus.
// Screenshots go to build/test-output/qm_forms_predlc_windows/.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "Launcher/forms/predlc_form.h"
#include "Launcher/forms/predlc_popup_form.h"
#include "Launcher/forms/tab_predlc_before.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/tests/model_fixture.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/label.h"
#include "ui/core/global_manager.h"
#include "ui/core/vbox.h"
#include "ui/core/window_impl_base.h"
#include "ui/resource/language_table.h"

namespace {

// The language type under which the value control is expected before its caption in the row.
constexpr int kArabic = 13;
constexpr const char* kTexts =
    "STRING_PREDLC_WND_TITLE = Pre-download\n"
    "STRING_PREDLC_WND_INFO = The files of the next version will be downloaded in the background.\n"
    "STRING_PREDLC_SIZE = Download size\n"
    "STRING_PREDLC_SPACE = Free space\n"
    "STRING_PREDLC_TITLE = Next version\n"
    "STRING_PREDLC_TIP_INFO = The next version's files, fetched ahead of time.\n"
    "STRING_PREDLC_TIME = Time left\n"
    "STRING_PREDLC_SPEED = Speed\n"
    "STRING_CONFIRM = CONFIRM\n"
    "STRING_CANCEL = CANCEL\n";

// The main window: a plain skin with the panel's box at the bottom.
class MainStandIn : public ui::WindowImplBase {
 protected:
  std::string GetWindowClassName() const override { return "Launcher"; }
  // Together with the file name below, this leads to the skin.xml that SetUp writes under the
  // theme's main folder.
  std::wstring GetSkinDirectory() override { return L"main"; }
  std::wstring GetSkinFileName() override { return L"skin.xml"; }
};

// The test bodies run on a thread of their own, so windows and controls are touched only inside
// threads_.RunOn(kMainThreadId, ...), which hands back the result of the function it ran. Keys are
// posted to a window's handle instead, and their effect is awaited with WaitUntil.
class PreDlcWindowsTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    // The display has to exist before the threads start and a window is created. TearDown also
    // relies on this being the first step.
    ASSERT_TRUE(xserver_.Start()) << "Xvfb did not start";
    LauncherFolderTest::SetUp();
    std::filesystem::create_directories("resources/themes/default/main");
    std::filesystem::create_directories("resources/themes/default/predlc");
    // The shipped global styles and the images the build draws, so the screenshots show the
    // windows as players see them.
    const std::filesystem::path package =
        std::filesystem::path(QM_PACKAGE_RESOURCES_DIR) / "themes/default";
    std::filesystem::copy_file(package / "global.xml", "resources/themes/default/global.xml");
    std::filesystem::copy(package / "public", "resources/themes/default/public",
                          std::filesystem::copy_options::recursive);
    // The unnamed Control takes the height left over and pushes the panel's box down: in a window
    // 500 high, a box of 120 starts at about 380. The popup test needs that room above the panel.
    std::ofstream("resources/themes/default/main/skin.xml")
        << R"(<Window size="800,500" shadowattached="false"><VBox bkcolor="panel"><Control/>)"
           R"(<VBox name="tab_predlc" height="120"/></VBox></Window>)";
    const std::filesystem::path shipped =
        std::filesystem::path(QM_SOURCE_DIR) / "resources/themes/default/predlc";
    for (const char* file : {"skin.xml", "popup_skin.xml"}) {
      std::filesystem::copy_file(shipped / file,
                                 std::filesystem::path("resources/themes/default/predlc") / file);
    }
    ASSERT_TRUE(threads_.Start());
    // Everything here runs on the main thread, which then owns the window. The controls are
    // registered and the theme is started before the window is created, because creating it builds
    // its skin. The model gets the handle as the launcher's main window.
    main_ = threads_.RunOn(kMainThreadId, [] {
      ui::RegisterBuiltinControls();
      ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
      ui::LanguageTable::Instance().LoadFromMemory(kTexts);
      auto* main = new MainStandIn;
      const platform::WindowHandle handle = main->Create(0, L"Launcher", 0xCE0000, 0, true, {});
      main->CenterWindow();
      main->ShowWindow(true, true);
      LauncherModel::Instance().SetMainWindow(handle);
      return handle;
    });
    ASSERT_NE(main_, 0u);
  }

  void TearDown() override {
    // Without a display, SetUp stopped at its first step, so there are no threads, windows or
    // folder to undo.
    if (xserver_.display().empty()) return;
    PreDlcForm::SetFreeSpaceQueryForTesting(nullptr);
    threads_.RunOn(kMainThreadId, [this] {
      // The model forgets the handle before the window starts closing, so it never holds the
      // handle of a closed window.
      LauncherModel::Instance().SetMainWindow(0);
      if (ui::Window* main = ui::GlobalManager::FindWindow(main_)) main->Close(0);
    });
    // Close need not remove the window at once. Each poll is a separate call on the main thread,
    // which leaves it free to finish closing in between; Shutdown comes only after the window is
    // gone or the wait has run out.
    WaitUntil([this] {
      return !threads_.RunOn(kMainThreadId,
                             [this] { return ui::GlobalManager::FindWindow(main_) != nullptr; });
    });
    // Shutdown has to run on the main thread, so it comes before the threads are stopped.
    threads_.RunOn(kMainThreadId, [] { ui::GlobalManager::Shutdown(); });
    threads_.Stop();
    LauncherModel::Instance().settings.languageType = 0;
    LauncherModel::Instance().preDownloadRequested.store(false);
    LauncherFolderTest::TearDown();
  }

  // Polls every 5 ms for up to 10 seconds and returns false on timeout. The condition runs on the
  // calling thread, so one that looks at windows must go through RunOn itself.
  template <typename F>
  static bool WaitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The first open window of that kind (UI thread).
  template <typename W>
  static W* Open() {
    // Takes the first match, so a test must wait until one window of a kind is gone before it
    // opens the next; otherwise it could get the old one.
    for (ui::Window* window : ui::GlobalManager::windows()) {
      if (auto* found = dynamic_cast<W*>(window)) return found;
    }
    return nullptr;
  }
  template <typename W>
  std::wstring TextIn(const wchar_t* name) {
    return threads_.RunOn(kMainThreadId, [name] {
      W* window = Open<W>();
      auto* label = window ? dynamic_cast<ui::Label*>(window->FindControlByName(name)) : nullptr;
      return label ? label->GetText() : std::wstring(L"<none>");
    });
  }
  template <typename W>
  platform::WindowHandle HandleOf() {
    // Zero means that no such window is open; the tests wait for it to know that a window has
    // closed.
    return threads_.RunOn(kMainThreadId, [] {
      W* window = Open<W>();
      return window ? window->GetHWND() : platform::WindowHandle{0};
    });
  }
  void Screenshot(platform::WindowHandle window, const std::string& name) {
    // The panel's background lands before the controls on it are drawn, so an opaque corner is
    // not yet a finished window: wait for a frame with content on it that the next one repeats.
    platform_testing::WindowSnapshot shot;
    platform_testing::WindowSnapshot previous;
    // A timeout does not stop the test here: the last capture is still written and only WritePng's
    // result is checked.
    WaitUntil([&] {
      // An empty call makes the main thread take a turn between two captures.
      threads_.RunOn(kMainThreadId, [] {});
      // The first round compares with an empty snapshot, so at least two captures are needed
      // before the wait can succeed.
      previous = shot;
      if (!platform_testing::CaptureWindow(window, &shot) ||
          platform_testing::WindowSnapshot::Alpha(shot.At(shot.width / 2, 10)) <= 200) {
        return false;
      }
      // Inside the rounded corners, something besides the panel's own colour.
      constexpr int kInset = 16;
      // The pixel at (16, 16) gives the panel's own colour; the search ends at the first pixel
      // that differs from it.
      const std::uint32_t background = shot.At(kInset, kInset);
      bool drawn = false;
      for (int y = kInset; y < shot.height - kInset && !drawn; ++y) {
        for (int x = kInset; x < shot.width - kInset && !drawn; ++x) {
          drawn = shot.At(x, y) != background;
        }
      }
      return drawn && shot.pixels == previous.pixels;
    });
    EXPECT_TRUE(platform_testing::WritePng(
        shot, platform_testing::ScreenshotFolder("qm_forms_predlc_windows") + "/" + name));
  }

  platform_testing::PrivateXServer xserver_;
  // Declared after the X server and therefore destroyed before it, so the threads never outlive
  // the display they use.
  game_testing::TwoThreads threads_;
  platform::WindowHandle main_ = 0;
};

TEST_F(PreDlcWindowsTest, ConfirmationShowsSizeAndSpaceEachValueFirstInArabic) {
  LauncherModel::UiSnapshot snapshot;
  // 1610612736 is 1.5 * 1024 * 1024 * 1024 bytes, expected as " 1.50G" with its leading space.
  snapshot.preDownloadSize = 1610612736;
  LauncherModel::Instance().PublishUiSnapshot(snapshot);
  for (int language : {0, kArabic}) {
    SCOPED_TRACE(language);
    LauncherModel::Instance().settings.languageType = language;
    PreDlcForm::SetFreeSpaceQueryForTesting([](const std::string&, std::uint64_t& bytes) {
      // 5 * 1024 * 1024 bytes, expected as " 5.00M". The fixed answer keeps the text independent
      // of the disk the test runs on.
      bytes = 5242880;
      return true;
    });
    // Written on the main thread and polled here, hence atomic; -1 stands for no answer yet.
    std::atomic<int> answer{-1};
    ASSERT_TRUE(threads_.RunOn(kMainThreadId, [&] {
      return PreDlcForm::Open([&answer](int result) { answer = result; });
    }));
    EXPECT_EQ(TextIn<PreDlcForm>(L"text_size_value"), L" 1.50G");
    EXPECT_EQ(TextIn<PreDlcForm>(L"text_space_value"), L" 5.00M");
    const bool value_first = threads_.RunOn(kMainThreadId, [] {
      PreDlcForm* window = Open<PreDlcForm>();
      auto* box = window ? dynamic_cast<ui::Box*>(window->FindControlByName(L"size_box")) : nullptr;
      // Compares the controls themselves: the value must be the first item of its row, whatever
      // the texts say.
      return box && box->GetItemAt(0) == window->FindControlByName(L"text_size_value");
    });
    EXPECT_EQ(value_first, language == kArabic);
    // The owner takes no input while the confirmation is up.
    EXPECT_FALSE(
        threads_.RunOn(kMainThreadId, [this] { return platform::IsWindowEnabled(main_); }));
    Screenshot(HandleOf<PreDlcForm>(), language == kArabic ? "confirm_ar.png" : "confirm_en.png");
    // Posting returns at once, so both the answer and the closing have to be awaited. Return
    // confirms, which arrives as 1.
    platform::PostWindowMessage(HandleOf<PreDlcForm>(), platform::WM_KEYDOWN, platform::VK_RETURN,
                                0);
    ASSERT_TRUE(WaitUntil([&] { return answer.load() >= 0; }));
    EXPECT_EQ(answer.load(), 1);
    // The next round looks up the first open confirmation, so this one must be gone by then. The
    // owner has to be enabled again afterwards.
    ASSERT_TRUE(WaitUntil([this] { return HandleOf<PreDlcForm>() == 0; }));
    EXPECT_TRUE(threads_.RunOn(kMainThreadId, [this] { return platform::IsWindowEnabled(main_); }));
  }

  // Free space that cannot be read leaves the value empty.
  PreDlcForm::SetFreeSpaceQueryForTesting([](const std::string&, std::uint64_t&) { return false; });
  // Opened without a callback: Escape has to close the window even though nobody is waiting for
  // the answer.
  ASSERT_TRUE(threads_.RunOn(kMainThreadId, [] { return PreDlcForm::Open(nullptr); }));
  EXPECT_EQ(TextIn<PreDlcForm>(L"text_space_value"), L"");
  platform::PostWindowMessage(HandleOf<PreDlcForm>(), platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
  EXPECT_TRUE(WaitUntil([this] { return HandleOf<PreDlcForm>() == 0; }));
}

TEST_F(PreDlcWindowsTest, AnAnswerAfterThePanelIsGoneDoesNothing) {
  std::atomic<bool> answered{false};
  threads_.RunOn(kMainThreadId, [&answered] {
    auto* page = new MainComponents::TabPreDlcBefore;
    // The function keeps a plain pointer to the page, so only BindWeak stops it from running once
    // the page is deleted. Opening and deleting happen in one call on the main thread, so the key
    // posted later finds the page already gone.
    PreDlcForm::Open(page->BindWeak([page, &answered](int result) {
      page->OnPreDlcConfirmed(result);
      answered = true;
    }));
    delete page;
  });
  platform::PostWindowMessage(HandleOf<PreDlcForm>(), platform::WM_KEYDOWN, platform::VK_RETURN, 0);
  EXPECT_TRUE(WaitUntil([this] { return HandleOf<PreDlcForm>() == 0; }));
  // One more turn of the main thread gives a late answer the chance to arrive before the test
  // concludes that there was none.
  threads_.RunOn(kMainThreadId, [] {});
  EXPECT_FALSE(answered.load());
  EXPECT_FALSE(LauncherModel::Instance().preDownloadRequested.load());
}

TEST_F(PreDlcWindowsTest, PopupSitsAboveThePanelAndLeavesTheFocusAlone) {
  // The focus arrives some time after the window is shown. Without this starting point, the last
  // check could not tell whether the popup had left it alone.
  ASSERT_TRUE(WaitUntil([this] {
    return threads_.RunOn(kMainThreadId, [this] { return platform::GetFocus() == main_; });
  }));
  // The pointer reaches the panel only once the window is laid out.
  ASSERT_TRUE(WaitUntil([this] {
    return threads_.RunOn(kMainThreadId, [this] {
      // The top stays 0 until the first layout; afterwards it is positive, because the filler lies
      // above the box.
      return ui::GlobalManager::FindWindow(main_)->FindControlByName(L"tab_predlc")->GetPos().top >
             0;
    });
  }));
  const bool shown = threads_.RunOn(kMainThreadId, [this] {
    ui::Window* main = ui::GlobalManager::FindWindow(main_);
    ui::Control* anchor = main ? main->FindControlByName(L"tab_predlc") : nullptr;
    return PreDlcPopupForm::ShowBeside(anchor, L"( 1.50G/ 3.25G)", L"00:12:34", L" 5.00M/S") !=
           nullptr;
  });
  ASSERT_TRUE(shown);
  const platform::WindowHandle popup = HandleOf<PreDlcPopupForm>();
  EXPECT_EQ(TextIn<PreDlcPopupForm>(L"text_dlc_size"), L"( 1.50G/ 3.25G)");
  EXPECT_EQ(TextIn<PreDlcPopupForm>(L"text_dlc_time"), L"00:12:34");
  platform::Rect main_rect;
  platform::Rect popup_rect;
  int panel_top = 0;
  threads_.RunOn(kMainThreadId, [&] {
    platform::GetWindowRect(main_, &main_rect);
    platform::GetWindowRect(popup, &popup_rect);
    panel_top =
        ui::GlobalManager::FindWindow(main_)->FindControlByName(L"tab_predlc")->GetPos().top;
  });
  EXPECT_EQ(popup_rect.right, main_rect.right - PreDlcPopupForm::kMargin);
  // The panel's position is relative to the main window, while both window rectangles are on the
  // screen, so the window's top is added.
  EXPECT_EQ(popup_rect.bottom, main_rect.top + panel_top - PreDlcPopupForm::kMargin);
  Screenshot(popup, "popup.png");
  // Checked after the screenshot, whose wait gives a change of focus time to show up.
  EXPECT_EQ(threads_.RunOn(kMainThreadId, [] { return platform::GetFocus(); }), main_);
}

}  // namespace
