// The settings window as a real window on a private X server, on the launcher's two threads,
// built from the shipped setting skins: the speed fields' typing and commit rules, Escape and
// Enter, Korean kept, the game folder saved at once (and kept by Cancel), Apply writing
// "EnvConfig.json", and the page buttons following the update machine. Screenshots go to
// build/test-output/qm_forms_setting/.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "Launcher/forms/setting_form.h"
#include "Launcher/forms/setting_tab_page_normal.h"
#include "Launcher/forms/setting_tab_page_resource.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/tests/model_fixture.h"
#include "Launcher/model/update_state.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/combo.h"
#include "ui/controls/label.h"
#include "ui/controls/list_box.h"
#include "ui/controls/rich_edit.h"
#include "ui/core/global_manager.h"
#include "ui/core/window_impl_base.h"
#include "ui/resource/language_table.h"

namespace {

// Values of settings.languageType, as the settings file stores them, not rows of the language
// combo: Japanese is 2 here but sits in row 16 of the list.
constexpr int kKorean = 3;
constexpr int kJapanese = 2;

// A state that only reports its type and stage. Its hooks do nothing, so the update machine stays
// exactly where a test put it.
class FakeState : public State {
 public:
  FakeState(int type, UpdateStage stage) : State(stage), type_(type) {}
  int GetType() const override { return type_; }
  void OnEnter(State*) override {}
  void Update() override {}
  void OnExit(State*) override {}

 private:
  int type_;
};

// The window that owns the settings window. Its directory and file name must match the small skin
// that SetUp writes to main/skin.xml.
class MainStandIn : public ui::WindowImplBase {
 protected:
  std::string GetWindowClassName() const override { return "Launcher"; }
  std::wstring GetSkinDirectory() override { return L"main"; }
  std::wstring GetSkinFileName() override { return L"skin.xml"; }
};

// Tests run on the gtest thread and reach windows and controls only through RunOn(kMainThreadId,
// ...), which hands back the lambda's result. What ends later, such as a window closing, is polled
// with WaitUntil.
class SettingFormTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xserver_.Start()) << "Xvfb did not start";
    LauncherFolderTest::SetUp();
    namespace fs = std::filesystem;
    const fs::path source = fs::path(QM_SOURCE_DIR) / "resources";
    // Also makes themes/default, which the recursive copy below needs: fs::copy creates the target
    // folder itself but not its missing parents.
    fs::create_directories("resources/themes/default/main");
    fs::create_directories("resources/lang");
    fs::copy(source / "themes/default/setting", "resources/themes/default/setting",
             fs::copy_options::recursive);
    // The shipped global styles and the images the build draws, so the screenshots show the
    // window as players see it.
    const fs::path package = fs::path(QM_PACKAGE_RESOURCES_DIR) / "themes/default";
    fs::copy_file(package / "global.xml", "resources/themes/default/global.xml");
    fs::copy(package / "public", "resources/themes/default/public", fs::copy_options::recursive);
    fs::copy_file(source / "lang/en.ini", "resources/lang/en.ini");
    // The temporary stream closes at the end of this statement, so the skin is complete on disk
    // before the main window loads it.
    std::ofstream("resources/themes/default/main/skin.xml")
        << R"(<Window size="600,400" shadowattached="false"><VBox bkcolor="window"/></Window>)";
    // The model is one instance for the whole process, so a state left by an earlier test is
    // dropped before the launcher's threads start.
    SetState(-1, UpdateStage::Launcher);
    ASSERT_TRUE(threads_.Start());
    main_ = threads_.RunOn(kMainThreadId, [] {
      ui::RegisterBuiltinControls();
      ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
      ui::LanguageTable::Instance().LoadFromFile(L"resources/lang/en.ini");
      LauncherModel& model = LauncherModel::Instance();
      // Defaults go to the model and to the file, so each test starts from a known EnvConfig.json
      // that it can compare with later.
      model.settings = LauncherSettings{};
      model.SaveSettings();
      auto* main = new MainStandIn;
      const platform::WindowHandle handle = main->Create(0, L"Launcher", 0xCE0000, 0, true, {});
      main->ShowWindow(true, true);
      model.SetMainWindow(handle);
      return handle;
    });
    ASSERT_NE(main_, 0u);
  }

  void TearDown() override {
    // Without a display SetUp stopped at its first check, before the base SetUp and the threads,
    // so there is nothing to undo.
    if (xserver_.display().empty()) return;
    threads_.RunOn(kMainThreadId, [this] {
      // A test that failed or ended with the settings window open leaves it here; it goes before
      // the window that owns it.
      if (SettingForm* form = Form()) form->Cancel();
      LauncherModel::Instance().SetMainWindow(0);
      if (ui::Window* main = ui::GlobalManager::FindWindow(main_)) main->Close(0);
    });
    // Closing may finish only in later turns of the main thread, so the window list is polled
    // until it is empty, and only then is the UI shut down.
    WaitUntil([this] {
      return threads_.RunOn(kMainThreadId, [] { return ui::GlobalManager::windows().empty(); });
    });
    // Has to run before threads_.Stop(), since it needs the main thread.
    threads_.RunOn(kMainThreadId, [] { ui::GlobalManager::Shutdown(); });
    threads_.Stop();
    SetState(-1, UpdateStage::Launcher);
    LauncherModel::Instance().settings = LauncherSettings{};
    LauncherFolderTest::TearDown();
  }

  // Puts the model in a given state from the test's thread, which takes the misc thread's role for
  // the call and gives it back after. A negative type means no state at all, and the stage is then
  // ignored.
  static void SetState(int type, UpdateStage stage) {
    base::SetThreadRoleForTesting(kMiscThreadId);
    LauncherModel::Instance().SetState(type < 0 ? nullptr
                                                : std::make_unique<FakeState>(type, stage));
    base::SetThreadRoleForTesting(-1);
  }

  // Polls every 5 ms for up to 15 seconds. The condition is looked at before the clock, so one
  // that already holds returns true at once; false means the time ran out.
  template <typename F>
  static bool WaitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Call on the main thread only, as it walks the live window list. Null means no settings window
  // is open, which tests also use to see that it has gone.
  static SettingForm* Form() {
    for (ui::Window* window : ui::GlobalManager::windows()) {
      if (auto* form = dynamic_cast<SettingForm*>(window)) return form;
    }
    return nullptr;
  }

  // Opens the window; its answer lands in result_.
  void Open() {
    // -1 stands for "no answer yet"; Cancel gives 0 and Apply gives 1. It is reset before
    // ShowModal, so an answer from an earlier window can't be taken for this one's.
    result_ = -1;
    ASSERT_TRUE(threads_.RunOn(kMainThreadId, [this] {
      auto* form = new SettingForm;
      return form->ShowModal(main_, [this](int result) { result_ = result; });
    }));
  }

  // Null when no settings window is open, the name is not found or the control is of another type.
  // Use the pointer only inside RunOn and while the window is open.
  template <typename T>
  T* Control(const wchar_t* name) {
    return threads_.RunOn(kMainThreadId, [name] {
      SettingForm* form = Form();
      return form ? dynamic_cast<T*>(form->FindControlByName(name)) : nullptr;
    });
  }

  // The message is sent, not posted, so the key has been handled when this returns, and tests read
  // the fields straight after it.
  void Key(int key) {
    platform::WindowHandle form = threads_.RunOn(
        kMainThreadId, [] { return Form() ? Form()->GetHWND() : platform::WindowHandle{0}; });
    threads_.RunOn(kMainThreadId, [form, key] {
      platform::SendWindowMessage(form, platform::WM_KEYDOWN, static_cast<platform::WParam>(key),
                                  0);
    });
  }

  std::string SettingsFile() { return Read("./save/EnvConfig.json"); }

  std::wstring TextOf(const wchar_t* name) {
    return threads_.RunOn(kMainThreadId, [name] {
      auto* label = dynamic_cast<ui::Label*>(Form()->FindControlByName(name));
      return label ? label->GetText() : std::wstring(L"<none>");
    });
  }

  void Screenshot(const std::string& name) {
    const platform::WindowHandle window = threads_.RunOn(
        kMainThreadId, [] { return Form() ? Form()->GetHWND() : platform::WindowHandle{0}; });
    // The window fades in: wait for an opaque frame that the next one repeats.
    platform_testing::WindowSnapshot shot;
    platform_testing::WindowSnapshot previous;
    // The first capture has only an empty snapshot to be compared with, so at least two are taken.
    // Alpha above 200 of 255 near the top middle rules out two equal frames from early in the
    // fade.
    WaitUntil([&] {
      // An empty task: once it returns, the main thread has got through the work queued before it.
      threads_.RunOn(kMainThreadId, [] {});
      previous = shot;
      return platform_testing::CaptureWindow(window, &shot) &&
             platform_testing::WindowSnapshot::Alpha(shot.At(shot.width / 2, 10)) > 200 &&
             shot.pixels == previous.pixels;
    });
    EXPECT_TRUE(platform_testing::WritePng(
        shot, platform_testing::ScreenshotFolder("qm_forms_setting") + "/" + name));
  }

  // Declared before the threads, so it is destroyed after them and the display outlives whatever
  // still uses it.
  platform_testing::PrivateXServer xserver_;
  game_testing::TwoThreads threads_;
  platform::WindowHandle main_ = 0;
  // Written on the main thread by the answer callback and read on the test's thread, hence atomic.
  std::atomic<int> result_{-1};
};

TEST_F(SettingFormTest, SpeedFieldsTypeAndCommitAndEscapeOnlyCommitsTheDownloadSpeed) {
  const std::string before = SettingsFile();
  Open();
  auto* speed = Control<ui::RichEdit>(L"text_speed");
  ASSERT_NE(speed, nullptr);
  threads_.RunOn(kMainThreadId, [speed] {
    // settings() is the window's own copy; the model and the file don't see this change.
    Form()->settings().downloadLimit = true;
    speed->SetEnabled(true);
    // The focus decides what Escape does: in this field it commits, elsewhere it cancels the
    // window.
    speed->SetFocus();
    speed->SetText(L"99999");
  });
  // Too high a number is cut while typing, 99999 to 10240. Too low a one stays, since 5 may be the
  // start of 500, and becomes 100 only on commit.
  EXPECT_EQ(threads_.RunOn(kMainThreadId, [speed] { return speed->GetText(); }), L"10240");
  threads_.RunOn(kMainThreadId, [speed] { speed->SetText(L"5"); });
  // Escape in the download speed commits it and keeps the window.
  Key(platform::VK_ESCAPE);
  EXPECT_EQ(threads_.RunOn(kMainThreadId, [speed] { return speed->GetText(); }), L"100");
  EXPECT_EQ(threads_.RunOn(kMainThreadId, [] { return Form()->settings().downloadSpeed; }), 100);
  // Still no answer, so the first Escape did not close the window.
  EXPECT_EQ(result_.load(), -1);
  Screenshot("general.png");
  // Escape anywhere else cancels: the file stays as it was.
  Key(platform::VK_ESCAPE);
  ASSERT_TRUE(WaitUntil([this] { return result_.load() == 0; }));
  EXPECT_EQ(SettingsFile(), before);
  // The window goes away too, not only its answer.
  EXPECT_TRUE(WaitUntil(
      [this] { return threads_.RunOn(kMainThreadId, [] { return Form() == nullptr; }); }));
}

TEST_F(SettingFormTest, EnterAppliesAndKoreanStays) {
  // Set before Open, because the window works on a copy of the model's settings.
  threads_.RunOn(kMainThreadId, [] { LauncherModel::Instance().settings.languageType = kKorean; });
  Open();
  auto* combo = Control<ui::Combo>(L"combo_set_language");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(threads_.RunOn(kMainThreadId, [combo] { return combo->GetCount(); }), 17);
  // Whatever row is shown, filling the combo must not write a language into the copy: 3 has to
  // come through Enter unchanged.
  EXPECT_EQ(threads_.RunOn(kMainThreadId, [combo] { return combo->GetCurSel(); }), 0);
  threads_.RunOn(kMainThreadId, [] {
    Form()->settings().downloadLimit = true;
    Form()->settings().downloadSpeed = 2048;
    Form()->settings().automaticStart = true;
  });
  Key(platform::VK_RETURN);
  ASSERT_TRUE(WaitUntil([this] { return result_.load() == 1; }));
  const std::string saved = SettingsFile();
  // The match includes the spaces around the colon, so it depends on how the file is formatted.
  EXPECT_NE(saved.find("\"downloadSpeed\" : 2048"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"languageType\" : 3"), std::string::npos) << saved;
  EXPECT_EQ(LauncherModel::Instance().settings.languageType, kKorean);
}

TEST_F(SettingFormTest, LanguagePickGoesToTheCopy) {
  Open();
  auto* combo = Control<ui::Combo>(L"combo_set_language");
  ASSERT_NE(combo, nullptr);
  // The player opens the list and picks Japanese, the last row.
  threads_.RunOn(kMainThreadId, [combo] { combo->Activate(); });
  ASSERT_TRUE(WaitUntil([&] {
    return threads_.RunOn(kMainThreadId, [combo] { return combo->GetPopup() != nullptr; });
  }));
  // Rows count from 0, so the last of the 17 is 16. The pick must be turned into the language's
  // own value, 2, not stored as the row.
  threads_.RunOn(kMainThreadId, [combo] { combo->GetListBox()->SelectItem(16, false, true); });
  EXPECT_EQ(threads_.RunOn(kMainThreadId, [] { return Form()->settings().languageType; }),
            kJapanese);
}

TEST_F(SettingFormTest, GameFolderIsSavedAtOnceAndSurvivesCancel) {
  std::filesystem::create_directories("game");
  // Two bytes are enough for the folder to be accepted as the game's.
  std::ofstream("game/DRUV.exe") << "MZ";
  const std::wstring folder = std::filesystem::absolute("game").wstring();
  Open();
  threads_.RunOn(kMainThreadId, [folder] {
    SettingForm* form = Form();
    ui::ListBox* pages = dynamic_cast<ui::ListBox*>(form->FindControlByName(L"setting_pages"));
    auto* page = dynamic_cast<SettingComponents::TabPageResource*>(pages->GetItemAt(1));
    // The refused folder comes first: the box flag proves the refusal, and the label checked below
    // must show only the second folder.
    page->OnGameFolderChosen(1, L"/nonexistent/folder");
    page->OnGameFolderChosen(1, folder);
  });
  EXPECT_TRUE(LauncherModel::Instance().msgBoxShown.load()) << "the invalid folder's box";
  EXPECT_EQ(TextOf(L"text_game_path"), folder);
  Key(platform::VK_ESCAPE);
  ASSERT_TRUE(WaitUntil([this] { return result_.load() == 0; }));
  EXPECT_NE(SettingsFile().find("game"), std::string::npos);
  // Cancel drops the window's copy, so the folder can survive only because choosing it wrote to
  // the model and the file directly.
  EXPECT_EQ(LauncherModel::Instance().settings.gamePath, folder);
}

TEST_F(SettingFormTest, ButtonsFollowTheUpdateMachine) {
  struct Case {
    const char* what;
    int type;
    UpdateStage stage;
    bool find, repair, updates;
  };
  // Repair and both update buttons are off while a check or download runs, and on again when idle
  // or when the game is ready.
  for (const Case& c :
       {Case{"idle", -1, UpdateStage::Launcher, true, true, true},
        Case{"launcher-stage check", kPrepareState, UpdateStage::Launcher, true, false, false},
        Case{"game-stage download", kDownloadFilesState, UpdateStage::Game, false, false, false},
        Case{"game ready", kEnterGameState, UpdateStage::Game, true, true, true}}) {
    SCOPED_TRACE(c.what);
    SetState(c.type, c.stage);
    Open();
    // Called directly, so the buttons reflect the state set above without waiting for a refresh.
    threads_.RunOn(kMainThreadId, [] { Form()->RefreshPages(); });
    auto enabled = [this](const wchar_t* name) {
      return threads_.RunOn(kMainThreadId, [name] {
        ui::Control* control = Form()->FindControlByName(name);
        // A missing control counts as disabled.
        return control && control->IsEnabled();
      });
    };
    EXPECT_EQ(enabled(L"btn_repair_game"), c.repair);
    EXPECT_EQ(enabled(L"btn_launcher_update"), c.updates);
    EXPECT_EQ(enabled(L"btn_game_update"), c.updates);
    (void)c.find;
    // The window must be gone before the next case, as Form() returns the first settings window it
    // finds and could pick the old one.
    threads_.RunOn(kMainThreadId, [] { Form()->Cancel(); });
    ASSERT_TRUE(WaitUntil(
        [this] { return threads_.RunOn(kMainThreadId, [] { return Form() == nullptr; }); }));
  }
}

}  // namespace
