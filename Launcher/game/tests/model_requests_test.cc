// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/engine_hooks.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/launcher_requests.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/model/launcher_model.h"
#include "base/strings/string_util.h"
#include "base/thread_registry.h"
#include "platform/native_window.h"
#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using game_testing::TwoThreads;

// Everything the hooks and states see, in order, with the thread it happened on.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> hold(lock_);
    const int thread = base::ThreadRegistry::CurrentThreadId();
    entries_.push_back(entry + (thread == kMainThreadId   ? " @ui"
                                : thread == kMiscThreadId ? " @worker"
                                                          : " @other"));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(entries_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
};

class JournalState : public State {
 public:
  JournalState(Journal* journal, int type, UpdateStage stage)
      : State(stage), journal_(journal), type_(type) {}
  ~JournalState() override { journal_->Add("delete " + Name()); }
  int GetType() const override { return type_; }
  void OnEnter(State*) override { journal_->Add("enter " + Name()); }
  void Update() override {}
  void OnExit(State*) override { journal_->Add("exit " + Name()); }
  std::string Name() const {
    return std::to_string(type_) + "/" + std::to_string(static_cast<int>(stage));
  }

 private:
  Journal* journal_;
  int type_;
};

class FakeEngine : public UpdateEngineHooks, public UiResourceHooks {
 public:
  explicit FakeEngine(Journal* journal) : journal_(journal) {}
  std::unique_ptr<State> CreatePrepareState(UpdateStage stage) override {
    return std::make_unique<JournalState>(journal_, kPrepareState, stage);
  }
  std::unique_ptr<State> CreatePreDownloadState() override {
    return std::make_unique<JournalState>(journal_, kPreDownloadState, UpdateStage::Game);
  }
  void TogglePauseDownloads() override { journal_->Add("toggle pause"); }
  void ReportGameLaunch() override { journal_->Add("rungame"); }
  void LoadResourcePackage() override { journal_->Add("package"); }
  void ReloadUiResources() override { journal_->Add("ui resources"); }
  bool LoadCommonConfig() override {
    journal_->Add("common config");
    return configLoads;
  }
  std::wstring Language() override { return language; }
  void SetLanguage(const std::wstring& value) override {
    journal_->Add("language");
    language = value;
  }
  void ResetUiFontFaces() override { journal_->Add("fonts"); }

  bool configLoads = true;
  std::wstring language = L"en";

 private:
  Journal* journal_;
};

class MainWindowLog : public platform::WindowDelegate {
 public:
  explicit MainWindowLog(Journal* journal) : journal_(journal) {}
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam,
                                    platform::LParam) override {
    journal_->Add("message " + std::to_string(message));
    return 0;
  }

 private:
  Journal* journal_;
};

class ModelRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(threads_.Start());
    SetUpdateEngineHooks(&engine_);
    SetUiResourceHooks(&engine_);
    threads_.RunOn(kMainThreadId, [this] {
      window_.Create(platform::NativeWindowOptions{}, &mainWindowLog_);
      model_.SetMainWindow(window_.handle());
      return 0;
    });
  }
  void TearDown() override {
    threads_.RunOn(kMiscThreadId, [this] {
      model_.SetState(nullptr);
      model_.StopPreDownload(true);
      return 0;
    });
    threads_.RunOn(kMainThreadId, [this] {
      model_.SetMainWindow(0);
      window_.Destroy();
      return 0;
    });
    threads_.Stop();
    SetUpdateEngineHooks(nullptr);
    SetUiResourceHooks(nullptr);
  }
  // Waits until everything posted to both threads so far has run.
  // Tasks that post further tasks need a few rounds.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      threads_.RunOn(kMiscThreadId, [] { return 0; });
      threads_.RunOn(kMainThreadId, [] { return 0; });
    }
  }

  platform_testing::PrivateXServer server_;
  TwoThreads threads_;
  Journal journal_;
  FakeEngine engine_{&journal_};
  MainWindowLog mainWindowLog_{&journal_};
  platform::NativeWindow window_;
  LauncherModel model_;
};

TEST_F(ModelRequestsTest, ChecksAreInstalledOnTheWorker) {
  struct Case {
    bool enterGameAfter;
    bool honour;
    bool disabledByGate;
    bool expected;
  };
  const Case cases[] = {
      {true, false, false, true}, {true, true, false, true},    {true, true, true, false},
      {true, false, true, true},  {false, false, false, false},
  };
  for (const Case& c : cases) {
    model_.gateConfig.DisableAutoEnterGame = c.disabledByGate;
    model_.StartGameCheck(c.enterGameAfter, c.honour);
    Settle();
    EXPECT_EQ(model_.enterGameAfterCheck.load(), c.expected);
  }
  Settle();
  // Only the first game-stage check was installed: the later ones found one of their stage.
  EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"enter 1/1 @worker", "delete 1/1 @worker",
                                                       "delete 1/1 @worker", "delete 1/1 @worker",
                                                       "delete 1/1 @worker"}));
  EXPECT_EQ(model_.CurrentStateType(), kPrepareState);
  EXPECT_EQ(model_.CurrentStateStage(), UpdateStage::Game);

  model_.enterGameAfterCheck.store(true);
  model_.RestartUpdateCheck();
  Settle();
  EXPECT_FALSE(model_.enterGameAfterCheck.load());
  EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"exit 1/1 @worker", "enter 1/0 @worker",
                                                       "delete 1/1 @worker"}));
  EXPECT_EQ(model_.CurrentStateStage(), UpdateStage::Launcher);
}

// A request from the window (the player's START, the automatic update) takes effect in the
// worker's order: a check the worker is ending when the request comes reads what it read before,
// and does not start the game in place of the update the request asked for.
TEST_F(ModelRequestsTest, ARequestsStartAfterTheCheckIsNotTakenByTheCheckBeforeIt) {
  struct Case {
    const char* what;
    bool before;  // what the ending check was asked for
    void (*request)(LauncherModel&);
    bool after;  // what the request's own check is to do
  };
  const Case cases[] = {
      {"START while a plain check ends", false,
       [](LauncherModel& m) { m.StartGameCheck(true, false); }, true},
      {"a check again while a START's check ends", true,
       [](LauncherModel& m) { m.RestartUpdateCheck(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_.enterGameAfterCheck.store(c.before);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> seen{!c.before};
    // The worker is in the ending check's last step, which reads the flag when it is done.
    base::ThreadRegistry::PostTask(kMiscThreadId, [released, &seen, this] {
      released.wait();
      seen.store(model_.enterGameAfterCheck.load());
    });
    c.request(model_);
    release.set_value();
    Settle();
    EXPECT_EQ(seen.load(), c.before) << "the ending check took the later request's flag";
    EXPECT_EQ(model_.enterGameAfterCheck.load(), c.after);
  }
  journal_.Take();
}

TEST_F(ModelRequestsTest, PreDownloadStartsOnceAndStops) {
  model_.StartPreDownload();
  model_.StartPreDownload();
  Settle();
  EXPECT_EQ(journal_.Take(), std::vector<std::string>{"enter 9/1 @worker"});
  model_.StopPreDownload(false);
  model_.StopPreDownload(false);
  Settle();
  EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"exit 9/1 @worker", "delete 9/1 @worker"}));
  TogglePauseDownloads();
  Settle();
  EXPECT_EQ(journal_.Take(), std::vector<std::string>{"toggle pause @worker"});
}

TEST_F(ModelRequestsTest, ResourceReloadRunsOnTheUiThreadThenContinuesOnTheWorker) {
  model_.resourcesChanged = 1;
  model_.ReloadResources(
      [this] { journal_.Add("then " + std::to_string(model_.resourcesChanged)); });
  Settle();
  // The message and the continuation run on different threads, in no fixed order between them.
  auto entries = journal_.Take();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 3),
            (std::vector<std::string>{"package @ui", "ui resources @ui", "common config @ui"}));
  std::sort(entries.begin() + 3, entries.end());
  EXPECT_EQ(entries[3], "message 2225 @ui");
  EXPECT_EQ(entries[4], "then 0 @worker");

  engine_.configLoads = false;
  model_.ReloadResources(nullptr);
  Settle();
  EXPECT_EQ(journal_.Take(),
            (std::vector<std::string>{"package @ui", "ui resources @ui", "common config @ui"}));
}

TEST_F(ModelRequestsTest, LanguageSwitchOnlyForAnotherLanguage) {
  threads_.RunOn(kMainThreadId, [this] {
    SwitchLanguageTask(L"en", model_);
    return 0;
  });
  Settle();
  EXPECT_TRUE(journal_.Take().empty());
  threads_.RunOn(kMainThreadId, [this] {
    SwitchLanguageTask(L"ja", model_);
    return 0;
  });
  Settle();
  EXPECT_EQ(journal_.Take(),
            (std::vector<std::string>{"language @ui", "fonts @ui", "ui resources @ui",
                                      "common config @ui", "message 2225 @ui"}));
  EXPECT_EQ(engine_.language, L"ja");
}

// Records the boxes asked for, by their content, in the journal.
class JournalPresenter : public DialogPresenter {
 public:
  explicit JournalPresenter(Journal* journal) : journal_(journal) {}
  bool IsUiWindow(platform::WindowHandle) override { return true; }
  bool ShowMsgBox(platform::WindowHandle, const MsgBoxContent& box, DialogResultCallback) override {
    journal_->Add("box " + WideToUtf8(box.content.value));
    return true;
  }
  bool ShowOptionsBox(platform::WindowHandle, const OptionsBoxRequest&,
                      DialogResultCallback) override {
    return false;
  }

 private:
  Journal* journal_;
};

// The launcher steps aside only for a game that runs. One that could not start leaves the main
// window shown with a notice, is no "rungame" event and leaves the first install to come; one
// that runs hides the window, is reported, and ends the first install.
TEST_F(ModelRequestsTest, OnlyAGameThatStartedHidesTheWindowAndIsReported) {
  JournalPresenter presenter(&journal_);
  model_.dialogs().SetPresenter(&presenter);
  testing_support::ScopedTempDir folder;
  model_.settings.gamePath = folder.path().wstring();  // no "DRUV.exe" in it
  model_.PublishSettings();
  model_.downloadLog.firstInstall = true;
  model_.LaunchGame("", 1);
  Settle();
  EXPECT_TRUE(journal_.Take().empty());  // slot 1 does not exist: nothing at all
  model_.LaunchGame("", 0);
  Settle();
  EXPECT_EQ(journal_.Take(),
            (std::vector<std::string>{"message " + std::to_string(kMsgShowMainWindow) + " @ui",
                                      "box STRING_ERROR_GAME_START_FAILED @ui"}));
  EXPECT_TRUE(threads_.RunOn(kMiscThreadId, [this] { return model_.downloadLog.firstInstall; }));
  EXPECT_FALSE(model_.IsGameInstalled(L""));
  EXPECT_FALSE(threads_.RunOn(kMiscThreadId, [this] { return model_.BringGameToFront(); }));

  // A game that runs. (The download log is not saved: its folder is not this test's.)
  std::ofstream(folder.path() / "DRUV.exe") << "#!/bin/sh\nexit 0\n";
  fs::permissions(folder.path() / "DRUV.exe", fs::perms::owner_all);
  threads_.RunOn(kMiscThreadId, [this] {
    model_.downloadLog.firstInstall = false;
    return 0;
  });
  model_.LaunchGame("", 0);
  Settle();
  // The window's message and the report come from different threads, in no fixed order.
  std::vector<std::string> seen = journal_.Take();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"message " + std::to_string(kMsgHideToTray) + " @ui",
                                            "rungame @other"}));
  model_.dialogs().SetPresenter(nullptr);
}

TEST_F(ModelRequestsTest, MessageBoxFlags) {
  model_.ShowMsgBoxEx(0, L"", L"t", L"", L"c", L"", L"", L"", L"", nullptr, false);
  EXPECT_FALSE(model_.msgBoxOpen.load());
  EXPECT_FALSE(model_.msgBoxShown.load());
  std::promise<int> answer;
  model_.ShowMsgBox(
      0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_INVALID_DISKSPACE", L"", L"STRING_CONFIRM",
      [&](int value) { answer.set_value(value); }, false);
  EXPECT_TRUE(model_.msgBoxOpen.load());
  EXPECT_TRUE(model_.msgBoxShown.load());
  // No dialog windows exist in this test: the answer is 0 rather than never.
  EXPECT_EQ(answer.get_future().get(), 0);
}

TEST_F(ModelRequestsTest, LinksOpenOnlyWebAddressesAndOnlyWithAMainWindow) {
  testing_support::ScopedTempDir bin;
  const fs::path record = bin.path() / "opened.txt";
  {
    std::ofstream script(bin.path() / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  }
  fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);

  model_.links["FAQ"] = "https://example.com/faq";
  model_.links["Evil"] = "file:///etc/passwd";
  threads_.RunOn(kMainThreadId, [this] {
    const platform::WindowHandle main = model_.mainWindow();
    model_.SetMainWindow(0);
    model_.OpenLink("https://example.com/without-window", false);
    model_.SetMainWindow(main);
    model_.OpenLink("Evil", true);
    model_.OpenLink("Unknown", true);
    model_.OpenLink("", false);
    model_.OpenLink("FAQ", true);
    return 0;
  });
  setenv("PATH", oldPath.c_str(), 1);
  std::string opened;
  for (int i = 0; i < 2000 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::getline(in, opened);
  }
  // Anything opened before would have been started before the FAQ link.
  EXPECT_EQ(opened, "https://example.com/faq");
}

}  // namespace
