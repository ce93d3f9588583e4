// The main window's handling of the launcher's messages, on a real UI loop with a worker beside
// it, as MainThread and MiscThread run them.
#include "Launcher/forms/main_form.h"
#include "Launcher/forms/main_form_actions.h"
#include "Launcher/forms/setting_form.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/engine_hooks.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/game/window_messenger.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/tests/model_fixture.h"
#include "Launcher/util/file_util.h"
#include "base/strings/string_util.h"
#include "platform/native_window.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/controls/tab_box.h"
#include "ui/core/global_manager.h"

namespace {

// The application's exit path, as far as the window can tell: how often it was run.
std::atomic<int> exitRequests{0};
void CountExitRequest() { exitRequests.fetch_add(1); }

// Records the checks the model's requests ask the engine for (worker thread).
class RecordingEngine : public UpdateEngineHooks {
 public:
  std::unique_ptr<State> CreatePrepareState(UpdateStage stage) override {
    std::lock_guard<std::mutex> hold(lock_);
    stages_.push_back(static_cast<int>(stage));
    return nullptr;
  }
  std::unique_ptr<State> CreatePreDownloadState() override { return nullptr; }
  void TogglePauseDownloads() override {}
  std::vector<int> stages() {
    std::lock_guard<std::mutex> hold(lock_);
    return stages_;
  }

 private:
  std::mutex lock_;
  std::vector<int> stages_;
};

// Counts option boxes and answers them from a list.
class ScriptedPresenter : public DialogPresenter {
 public:
  bool IsUiWindow(platform::WindowHandle) override { return true; }
  bool ShowMsgBox(platform::WindowHandle, const MsgBoxContent&, DialogResultCallback) override {
    return false;
  }
  bool ShowOptionsBox(platform::WindowHandle, const OptionsBoxRequest& box,
                      DialogResultCallback onResult) override {
    ++optionBoxes;
    lastOptions = box.optionIds;
    onResult(answer);
    return true;
  }
  int answer = 0;
  int optionBoxes = 0;
  std::vector<std::wstring> lastOptions;
};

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

// The UI framework over the package the build staged (its resources/ folder), in English.
void StartUi() {
  ui::RegisterBuiltinControls();
  ui::GlobalManager::Startup(Utf8ToWide(QM_PACKAGE_RESOURCES_DIR), nullptr, L"themes/default",
                             L"en");
}

class MainFormTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    // A display of our own, so that a busy shared server can't refuse the window; large enough
    // for the whole main window.
    ASSERT_TRUE(xserver_.Start(false, "1920x1080x24")) << "Xvfb did not start";
    LauncherFolderTest::SetUp();
    // The game goes into this test's folder.
    LauncherModel::Instance().settings.gamePath = Utf8ToWide(dir()) + L"/Quellmarch Game";
    LauncherModel::Instance().PublishSettings();
    SetUpdateEngineHooks(&engine_);
    exitRequests.store(0);
    MainForm::SetExitRequestHandler(&CountExitRequest);
    ASSERT_TRUE(threads_.Start());
    form_ = threads_.RunOn(kMainThreadId, [] {
      StartUi();
      auto* form = new MainForm;
      const platform::WindowHandle handle = form->Create(0, L"Launcher", 0, 0, true, {});
      EXPECT_NE(handle, 0u);
      // Shown as MainThread shows it.
      if (handle) {
        form->CenterWindow();
        form->ShowWindow(true, true);
      }
      return handle;
    });
    LauncherModel::Instance().dialogs().SetPresenter(&presenter_);
  }
  void TearDown() override {
    if (xserver_.display().empty()) return;
    LauncherModel& model = LauncherModel::Instance();
    model.dialogs().SetPresenter(nullptr);
    // The window closes itself on the UI thread; the loop ends with it.
    if (model.mainWindow()) {
      threads_.RunOn(kMainThreadId,
                     [this] { platform::SendWindowMessage(form_, kMsgExitLauncher, 0, 0); });
    }
    WaitForNoMainWindow();
    threads_.RunOn(kMiscThreadId, [] { LauncherModel::Instance().SetState(nullptr); });
    threads_.Stop();
    SetUpdateEngineHooks(nullptr);
    MainForm::SetExitRequestHandler(nullptr);
    LauncherFolderTest::TearDown();
  }

  void Send(platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
    threads_.RunOn(kMainThreadId,
                   [=, this] { platform::SendWindowMessage(form_, message, wparam, lparam); });
    // The requests the handler posted to the worker have run.
    threads_.RunOn(kMiscThreadId, [] {});
  }

  void SetCurrentState(int type, UpdateStage stage) {
    threads_.RunOn(kMiscThreadId, [type, stage] {
      LauncherModel::Instance().SetState(type < 0 ? nullptr
                                                  : std::make_unique<FakeState>(type, stage));
    });
  }

  static void WaitForNoMainWindow() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (LauncherModel::Instance().mainWindow() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  platform_testing::PrivateXServer xserver_;
  RecordingEngine engine_;
  ScriptedPresenter presenter_;
  game_testing::TwoThreads threads_;
  platform::WindowHandle form_ = 0;
};

struct CheckRequestCase {
  const char* name;
  int stateType;  // -1: no state
  UpdateStage stateStage;
  bool allowed;
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const CheckRequestCase& c, std::ostream* out) { *out << c.name; }

class MainFormCheckTest : public MainFormTest,
                          public ::testing::WithParamInterface<CheckRequestCase> {};

TEST_P(MainFormCheckTest, ShowRequestsStartChecksOnlyWhileNoCheckRuns) {
  const CheckRequestCase& c = GetParam();
  SetCurrentState(c.stateType, c.stateStage);
  Send(kMsgShowMainWindow, 2, 0);
  Send(kMsgShowMainWindow, 1, 1);
  Send(kMsgShowMainWindow, 0, 0);
  if (!c.allowed) {
    EXPECT_TRUE(engine_.stages().empty());
    return;
  }
  EXPECT_EQ(engine_.stages(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(LauncherModel::Instance().enterGameAfterCheck.load());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainFormCheckTest,
    ::testing::Values(
        CheckRequestCase{"NoState", -1, UpdateStage::Launcher, true},
        CheckRequestCase{"EnterGameStage1", kEnterGameState, UpdateStage::Game, true},
        CheckRequestCase{"ExceptionStage1", kExceptionState, UpdateStage::Game, true},
        CheckRequestCase{"EnterGameStage0", kEnterGameState, UpdateStage::Launcher, false},
        CheckRequestCase{"PrepareStage0", kPrepareState, UpdateStage::Launcher, false},
        CheckRequestCase{"DownloadFilesStage1", kDownloadFilesState, UpdateStage::Game, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, GameRegistersOnceAndDeadWindowsAreDropped) {
  auto* game = new platform::NativeWindow;
  struct Quiet : platform::WindowDelegate {
    platform::LResult OnWindowMessage(platform::MessageId, platform::WParam,
                                      platform::LParam) override {
      return 0;
    }
  } quiet;
  const platform::WindowHandle gameWindow = threads_.RunOn(kMainThreadId, [game, &quiet] {
    game->Create(platform::NativeWindowOptions{}, &quiet);
    return game->handle();
  });
  ASSERT_NE(gameWindow, 0u);
  Send(kMsgGameRegister, 0, static_cast<platform::LParam>(gameWindow));
  Send(kMsgGameRegister, 0, static_cast<platform::LParam>(gameWindow));
  Send(kMsgGameRegister, 0, 0x7ffffff0);  // no such window
  GameWindowRegistry& registry = LauncherModel::Instance().messenger().gameWindows();
  EXPECT_EQ(registry.Snapshot(), (GameWindowRegistry::List{gameWindow}));

  threads_.RunOn(kMainThreadId, [game] { delete game; });
  Send(kMsgGameRegister, 0, 0x7ffffff0);
  EXPECT_TRUE(registry.Snapshot().empty());
}

// The task bar and the window list read the icon from `_NET_WM_ICON`: every size the package
// draws, in straight colour as the package's own PNG has it.
TEST_F(MainFormTest, TheWindowCarriesEveryIconSizeOfThePackage) {
  Display* display = XOpenDisplay(xserver_.display().c_str());
  ASSERT_NE(display, nullptr);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display, form_, XInternAtom(display, "_NET_WM_ICON", False), 0,
                               1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data),
            Success);
  std::vector<unsigned long> values;
  if (data) {
    // Format-32 items arrive as sign-extended C longs: the value is the low 32 bits.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) values.push_back(longs[i] & 0xFFFFFFFFu);
    XFree(data);
  }
  XCloseDisplay(display);
  EXPECT_EQ(type, XA_CARDINAL);
  std::vector<unsigned long> sizes;
  std::size_t at32 = 0;
  for (std::size_t at = 0; at + 2 <= values.size(); at += 2 + values[at] * values[at + 1]) {
    EXPECT_EQ(values[at], values[at + 1]);
    if (values[at] == 32) at32 = at + 2;
    sizes.push_back(values[at]);
  }
  EXPECT_EQ(sizes, (std::vector<unsigned long>{16, 32, 48, 64, 128, 256}));
  ASSERT_NE(at32, 0u);

  // The 32-pixel size against the package's file, decoded on its own.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(
      (std::string(QM_PACKAGE_RESOURCES_DIR) + "themes/default/public/icon/launcher_32.png")
          .c_str(),
      nullptr);
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int mismatches = 0, opaque = 0, clear = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      const unsigned long argb =
          (static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
      const unsigned long ours = values[at32 + y * 32 + x];
      opaque += (ours >> 24) == 0xFF;
      clear += (ours >> 24) == 0;
      // Undoing the premultiplication may round a translucent channel by one step.
      for (int shift : {0, 8, 16, 24}) {
        const int a = static_cast<int>((argb >> shift) & 0xFF);
        const int b = static_cast<int>((ours >> shift) & 0xFF);
        if (std::abs(a - b) > 2 && (argb >> 24) != 0) {
          ++mismatches;
          break;
        }
      }
    }
  }
  g_object_unref(pixbuf);
  EXPECT_EQ(mismatches, 0);
  // A drawn mark, not a blank or a solid square.
  EXPECT_GT(opaque, 0);
  EXPECT_GT(clear, 0);
}

TEST_F(MainFormTest, TheWindowIsMarkedAsTheTrayIconsOwner) {
  const platform::WindowHandle marked = threads_.RunOn(
      kMainThreadId, [this] { return platform::GetWindowProp(form_, MainForm::kTrayProperty); });
  EXPECT_EQ(marked, form_);
}

TEST_F(MainFormTest, FirstCloseAsksOnceAndFollowsTheAnswer) {
  LauncherModel& model = LauncherModel::Instance();
  model.settingsCreated = true;
  model.askCloseBehaviour = true;
  presenter_.answer = 0;  // hide to the tray
  threads_.RunOn(kMainThreadId, [this] {
    static_cast<MainForm*>(ui::GlobalManager::FindWindow(form_))->FinishClose();
  });
  threads_.RunOn(kMainThreadId, [] {});  // the answer's task
  EXPECT_EQ(presenter_.optionBoxes, 1);
  EXPECT_EQ(presenter_.lastOptions, (std::vector<std::wstring>{L"STRING_SHUT_OPTION_TRAYICON",
                                                               L"STRING_SHUT_OPTION_EXIT"}));
  EXPECT_TRUE(model.settings.closeToHide);
  EXPECT_FALSE(model.askCloseBehaviour);
  EXPECT_NE(Read("save/EnvConfig.json").find("\"closeToHide\" : true"), std::string::npos);

  // Not asked again: closing now follows the setting; then exiting ends the UI loop.
  model.settings.closeToHide = false;
  threads_.RunOn(kMainThreadId, [this] {
    static_cast<MainForm*>(ui::GlobalManager::FindWindow(form_))->FinishClose();
  });
  WaitForNoMainWindow();
  EXPECT_EQ(presenter_.optionBoxes, 1);
  EXPECT_EQ(model.mainWindow(), 0u);
  EXPECT_EQ(exitRequests.load(), 1);
}

// A settings window still fading out after its close is no longer the open one: the cancel that
// hiding to the tray sends must reach the one the player reopened, not the closing one.
TEST_F(MainFormTest, HidingCancelsTheReopenedSettingsWindowNotTheOneFadingOut) {
  struct Seen {
    bool opened = false, reopened = false, secondClosing = false;
  };
  const Seen seen = threads_.RunOn(kMainThreadId, [this] {
    Seen result;
    auto* main = static_cast<MainForm*>(ui::GlobalManager::FindWindow(form_));
    ui::Control* button = main ? main->FindControlByName(L"btn_settings") : nullptr;
    if (!button) return result;
    auto openForms = [] {
      std::vector<SettingForm*> forms;
      for (ui::Window* window : ui::GlobalManager::windows()) {
        if (auto* form = dynamic_cast<SettingForm*>(window)) forms.push_back(form);
      }
      return forms;
    };
    button->Activate();
    std::vector<SettingForm*> forms = openForms();
    result.opened = forms.size() == 1;
    if (!result.opened) return result;
    SettingForm* first = forms.front();
    first->Close(0);
    button->Activate();
    SettingForm* second = nullptr;
    for (SettingForm* form : openForms()) {
      if (form != first) second = form;
    }
    result.reopened = second != nullptr;
    if (!second) return result;
    platform::SendWindowMessage(form_, kMsgHideToTray, 0, 0);
    result.secondClosing = second->IsClosing();
    return result;
  });
  ASSERT_TRUE(seen.opened);
  ASSERT_TRUE(seen.reopened);
  EXPECT_TRUE(seen.secondClosing);
}

}  // namespace

// --- the main button and the asset panels ---------------------------------------------------

namespace {

// What the main button and the asset panel show (the names the skin gives them).
struct MainButtonView {
  std::wstring textId;
  bool enabled = false;
  int page = -1;
};

}  // namespace

class MainButtonTest : public MainFormTest {
 protected:
  MainButtonView View() {
    return threads_.RunOn(kMainThreadId, [this] {
      MainButtonView view;
      ui::Window* window = ui::GlobalManager::FindWindow(form_);
      if (!window) return view;
      if (auto* button = dynamic_cast<ui::Button*>(window->FindControlByName(L"btn_game"))) {
        view.textId = button->GetTextId();
        view.enabled = button->IsEnabled();
      }
      if (auto* tabs = dynamic_cast<ui::TabBox*>(window->FindControlByName(L"tab_assets")))
        view.page = tabs->GetCurSel();
      return view;
    });
  }
  // Everything the refresh asked the worker for has run.
  MainButtonView Refresh() {
    Send(kMsgRefreshState, 0, 0);
    return View();
  }
  void Shot(const std::string& name) {
    // The picture of the window as it stands, not halfway through its fade-in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && threads_.RunOn(kMainThreadId, [this] {
      ui::Window* window = ui::GlobalManager::FindWindow(form_);
      return window && window->GetWindowAlpha() != 255;
    })) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    threads_.RunOn(kMainThreadId, [this, name] {
      ui::Window* window = ui::GlobalManager::FindWindow(form_);
      if (window) window->PaintAll();
      platform_testing::WindowSnapshot snapshot;
      if (platform_testing::CaptureWindow(form_, &snapshot)) {
        platform_testing::WritePng(
            snapshot, platform_testing::ScreenshotFolder("qm_forms_test") + "/" + name + ".png");
      }
      return 0;
    });
  }
  void InstallGameFiles() {
    Write(WideToUtf8(LauncherModel::Instance().GameFolder()) + "DRUV.exe", "game");
  }
};

TEST_F(MainButtonTest, FollowsTheUpdateMachineAndTheGameFolder) {
  LauncherModel& model = LauncherModel::Instance();
  model.settings.autoUpdate = false;
  model.SaveSettings();
  // Nothing installed: DOWNLOAD on the install page.
  MainButtonView view = Refresh();
  EXPECT_EQ(view.textId, L"STRING_GET_GAME");
  EXPECT_TRUE(view.enabled);
  EXPECT_EQ(view.page, 1);
  Shot("01-not-installed");

  // Installed and current: START, nothing to show.
  InstallGameFiles();
  view = Refresh();
  EXPECT_EQ(view.textId, L"STRING_START_GAME");
  EXPECT_TRUE(view.enabled);
  EXPECT_EQ(view.page, 0);

  // A newer version with automatic update off: UPDATE waits for the player.
  threads_.RunOn(kMainThreadId, [&model] {
    model.localGameVersion = "10077_0_1";
    model.targetGameVersion = "10077_0_2";
    return 0;
  });
  view = Refresh();
  EXPECT_EQ(view.textId, L"STRING_UPDATE_GAME");
  EXPECT_TRUE(engine_.stages().empty());
  // ... and with it on, the update starts by itself (a game-stage check).
  threads_.RunOn(kMainThreadId, [&model] {
    model.settings.autoUpdate = true;
    return 0;
  });
  Refresh();
  EXPECT_EQ(engine_.stages(), (std::vector<int>{1}));
  Shot("02-update");

  // The launcher's own check runs: START, disabled, on the check page; the game's download:
  // the download page.
  SetCurrentState(kPrepareState, UpdateStage::Launcher);
  view = Refresh();
  EXPECT_EQ(view.textId, L"STRING_START_GAME");
  EXPECT_FALSE(view.enabled);
  EXPECT_EQ(view.page, 3);
  Shot("03-check");
  SetCurrentState(kDownloadFilesState, UpdateStage::Game);
  view = Refresh();
  EXPECT_FALSE(view.enabled);
  EXPECT_EQ(view.page, 2);
  Send(kMsgDownloadProgress, 2147483648ULL, 1610612736LL);
  Send(kMsgDownloadSpeed, 3725, 1048576);
  Shot("04-download");
  const std::wstring info = threads_.RunOn(kMainThreadId, [this] {
    auto* label = dynamic_cast<ui::Label*>(
        ui::GlobalManager::FindWindow(form_)->FindControlByName(L"text_download_info"));
    return label ? label->GetText() : std::wstring();
  });
  EXPECT_EQ(info, L"Downloading game resources: 75.00% ( 1.50G/ 2.00G)");
  // A progress report with more done than in total changes nothing.
  Send(kMsgDownloadProgress, 10, 20);
  // Pause, then resume: the caption shown before the pause comes back.
  Send(kMsgDownloadPaused, 0, 1);
  EXPECT_EQ(View().textId, L"STRING_DLC_PAUSED");
  Send(kMsgDownloadPaused, 0, 0);
  EXPECT_EQ(View().textId, L"STRING_START_GAME");
}

TEST_F(MainButtonTest, AnInterruptedUpdateGoesOnByItselfUntilABoxWasShown) {
  LauncherModel& model = LauncherModel::Instance();
  InstallGameFiles();
  Write(WideToUtf8(model.GameFolder()) + "tmp_version_map.txt", "{}");
  model.msgBoxShown.store(true);
  MainButtonView view = Refresh();
  EXPECT_EQ(view.textId, L"STRING_DOWNLOAD_CONTINUE");
  EXPECT_TRUE(view.enabled);
  EXPECT_TRUE(engine_.stages().empty());
  model.msgBoxShown.store(false);
  Refresh();
  EXPECT_EQ(engine_.stages(), (std::vector<int>{1}));
}

TEST_F(MainButtonTest, ClickingDownloadInstallsIntoTheGameFolder) {
  ASSERT_TRUE(platform_testing::XTestInput::Available());
  // Room for the game wherever this test runs.
  main_form_actions::SetInstallSpaceQueryForTesting(
      [](const std::string&, uint64_t& freeBytes, uint64_t& device) {
        freeBytes = 64ULL << 30;
        device = 1;
        return true;
      });
  Refresh();
  Shot("05-before-click");
  // The button's centre on the screen, clicked as a player would.
  const platform::Point centre = threads_.RunOn(kMainThreadId, [this] {
    ui::Window* window = ui::GlobalManager::FindWindow(form_);
    ui::Control* button = window->FindControlByName(L"btn_game");
    const ui::UiRect rect = button->GetPos();
    platform::Point point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    platform::ClientToScreen(form_, &point);
    return point;
  });
  threads_.RunOn(kMainThreadId, [centre] {
    platform_testing::XTestInput::MoveTo(centre.x, centre.y);
    platform_testing::XTestInput::Click(1);
    return 0;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (engine_.stages().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(engine_.stages(), (std::vector<int>{1}));
  EXPECT_TRUE(LauncherModel::Instance().enterGameAfterCheck.load());
  EXPECT_TRUE(IsDirectory(LauncherModel::Instance().GameFolder()));
  main_form_actions::SetInstallSpaceQueryForTesting(nullptr);
}
