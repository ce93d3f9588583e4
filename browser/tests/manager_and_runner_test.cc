// The runtime manager, the application object, the modal dialog runner and the narrow formatter:
// no browser runs here.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "base/strings/string_util.h"
#include "base/tests/fake_tick_clock.h"
#include "browser/async_modal_runner.h"
#include "browser/cef_manager.h"
#include "browser/client_app.h"
#include "browser/format_narrow.h"
#include "browser/tests/browser_test_support.h"
#include "testing/temp_dir.h"

namespace {

using web_comp::AsyncModalRunnerManager;
using web_comp::CefManager;

// Walks the path "cef" through three states: missing, present as a plain file, present as a
// folder. Only the last may return true, so a check for mere existence would fail at the second
// step.
TEST(CefManagerTest, OnlyACefFolderLetsTheBrowserStart) {
  testing_support::ScopedTempDir dir;
  std::wstring root = Utf8ToWide(dir.dir());
  EXPECT_FALSE(CefManager::GetInstance()->PrepareCefEnvironment(root));
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // next call looks for it.
  std::ofstream(dir.path() / "cef") << "a file, not a folder";
  EXPECT_FALSE(CefManager::GetInstance()->PrepareCefEnvironment(root));
  // The file has to go first: create_directory cannot make a folder where a plain file holds the
  // name.
  std::filesystem::remove(dir.path() / "cef");
  std::filesystem::create_directory(dir.path() / "cef");
  EXPECT_TRUE(CefManager::GetInstance()->PrepareCefEnvironment(root));
}

TEST(CefManagerTest, SettingsPointIntoTheDataFolder) {
  testing_support::ScopedTempDir dir;
  // This subfolder does not exist yet; FillCefSettings has to create it. The trailing slash
  // matters, as the expected paths are the root with a name appended directly.
  std::wstring root = Utf8ToWide(dir.dir() + "cef_temp/");
  CefSettings settings;
  CefManager::GetInstance()->FillCefSettings(root, settings);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "cef_temp"));
  EXPECT_EQ(settings.cache_path.ToString(), dir.dir() + "cef_temp/CefLocalStorage");
  EXPECT_EQ(settings.log_file.ToString(), dir.dir() + "cef_temp/cef.log");
  EXPECT_EQ(settings.single_process, 0);
  EXPECT_EQ(settings.multi_threaded_message_loop, 1);
  EXPECT_EQ(settings.windowless_rendering_enabled, 1);
}

TEST(CefManagerTest, ABrowserThatCannotStartLeavesNothingRunning) {
  testing_support::ScopedTempDir dir;
  CefSettings settings;
  // The temporary folder is fresh, so this path names nothing and the start has to fail.
  settings.browser_path = dir.dir() + "no-such-browser";
  EXPECT_FALSE(CefManager::GetInstance()->Initialize(Utf8ToWide(dir.dir()), settings));
  EXPECT_FALSE(CefManager::GetInstance()->IsInitialized());
  EXPECT_FALSE(CefIsRunning());
  CefManager::GetInstance()->Shutdown();  // nothing to do, nothing breaks
}

TEST(ClientAppTest, SwitchesOnlyForTheBrowserProcessAndCookiesForTheWeb) {
  CefRefPtr<web_comp::ClientApp> app = new web_comp::ClientApp();
  // CEF passes an empty process type for the browser process itself and a name for each child
  // process, so the first row is the one that expects switches.
  struct Case {
    const char* process_type;
    std::vector<std::string> switches;
  } cases[] = {
      {"", {"--process-per-site", "--disable-gpu", "--disable-gpu-compositing"}},
      {"renderer", {}},
      {"gpu-process", {}},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    app->OnBeforeCommandLineProcessing(c.process_type, line);
    // Compares whole vectors, so an extra switch or a different order fails as well as a missing
    // one.
    EXPECT_EQ(line->switches(), c.switches) << c.process_type;
  }
  app->OnRegisterCustomSchemes(nullptr);
  app->OnContextInitialized();
  std::vector<std::string> schemes;
  for (const CefString& s : CefCookieManager::GetGlobalManager(nullptr)->supported_schemes()) {
    schemes.push_back(s.ToString());
  }
  EXPECT_EQ(schemes, (std::vector<std::string>{"http", "https"}));
}

// The manager is a singleton that outlives each test, so the handler capturing this fixture must
// be set and cleared around every test.
class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_.Start());
    CefManager::GetInstance()->SetQuitHandler([this](int code) { quits_.push_back(code); });
  }
  void TearDown() override {
    // The thread stops before the handler is cleared, so a late task does not meet a handler being
    // replaced.
    ui_.Stop();
    CefManager::GetInstance()->SetQuitHandler(nullptr);
  }
  // Lets thread 0 run what is due: a posted task wakes it, the second round trip follows
  // whatever the first one made due.
  void Settle() {
    ui_.RunOn([] {});
    ui_.RunOn([] {});
  }
  // Copies the list on thread 0, where the quit tasks run, so quits_ needs no lock.
  std::vector<int> Quits() {
    return ui_.RunOn([this] { return quits_; });
  }

  base_testing::FakeTickClock clock_;  // before the thread: its loop reads this clock
  browser_testing::UiThread ui_;
  std::vector<int> quits_;
};

TEST_F(QuitTest, WithoutBrowsersTheLoopEndsAfterTheCurrentTask) {
  // Request and check share one task, so a handler called directly from QuitWhenBrowsersClosed
  // would show up here as true.
  bool quit_inside_call = ui_.RunOn([this] {
    CefManager::GetInstance()->QuitWhenBrowsersClosed(7);
    return !quits_.empty();
  });
  EXPECT_FALSE(quit_inside_call);
  Settle();
  EXPECT_EQ(Quits(), std::vector<int>{7});
}

// The checks fall at 500, 1000 and 1500 ms. The browser count reaches zero at 1200 ms, between the
// second and third, so the quit comes at 1500 ms and not at the moment of closing.
TEST_F(QuitTest, ABrowserClosingAfterOnePointTwoSecondsQuitsAtTheThirdCheck) {
  ui_.RunOn([] {
    // Counted before the quit request; with no browser open the loop would end right after this
    // task, as in the test above.
    CefManager::GetInstance()->AddBrowserCount();
    CefManager::GetInstance()->QuitWhenBrowsersClosed(3);
  });
  for (int check = 1; check <= 2; ++check) {
    // Time moves first, then Settle wakes the loop so that it reads the new time.
    clock_.AdvanceMs(500);
    Settle();
    EXPECT_TRUE(Quits().empty()) << "check " << check;
  }
  clock_.AdvanceMs(200);  // 1.2 s: the browser's close reaches thread 0
  ui_.RunOn([] { CefManager::GetInstance()->SubBrowserCount(); });
  Settle();
  EXPECT_TRUE(Quits().empty());
  clock_.AdvanceMs(300);  // 1.5 s: the third check
  Settle();
  Settle();
  EXPECT_EQ(Quits(), std::vector<int>{3});
}

// A dialog whose modal loop waits until it is told to end, or (stubborn) until the test lets it.
class FakeDialog : public ModalWndBase {
 public:
  // Held by shared_ptr from both the test and the dialogs, so the counters can still be read after
  // a dialog is deleted. The mutex guards all the fields.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Ends every dialog sharing this state, stubborn ones included.
    bool finish = false;
    int cancels = 0;
    int running = 0;
    int deleted = 0;
  };
  FakeDialog(std::shared_ptr<Shared> shared, bool stubborn)
      : shared_(std::move(shared)), stubborn_(stubborn) {}
  // The lock is released at the end of the body, before the member shared_ drops its reference, so
  // the mutex still exists when it is unlocked.
  ~FakeDialog() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->deleted;
    shared_->changed.notify_all();
  }
  void RunModal() override {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    ++shared_->running;
    shared_->changed.notify_all();
    // The wait gives up the mutex, which lets Cancel and the test get in. The condition is tested
    // before sleeping, so a Cancel that arrives before RunModal is not lost.
    shared_->changed.wait(lock, [this] { return shared_->finish || (!stubborn_ && cancelled_); });
  }
  // Counts the call even for a stubborn dialog, which then keeps waiting for finish.
  void Cancel() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->cancels;
    cancelled_ = true;
    shared_->changed.notify_all();
  }

 private:
  std::shared_ptr<Shared> shared_;
  bool stubborn_;
  bool cancelled_ = false;
};

class ModalRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ui_.Start()); }
  void TearDown() override { ui_.Stop(); }
  // Returns the predicate's last value, so false after ten seconds fails the test instead of
  // hanging it. The predicate runs with the mutex held and must not lock it again.
  template <typename Pred>
  bool WaitShared(Pred pred) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::seconds(10), pred);
  }
  browser_testing::UiThread ui_;
  std::shared_ptr<FakeDialog::Shared> shared_ = std::make_shared<FakeDialog::Shared>();
};

TEST_F(ModalRunnerTest, EachDialogRunsOnItsOwnThreadAndLeavesWhenItEnds) {
  AsyncModalRunnerManager manager;
  EXPECT_FALSE(manager.DoModal(nullptr));
  EXPECT_TRUE(ui_.RunOn([&] { return manager.DoModal(new FakeDialog(shared_, false)); }));
  EXPECT_TRUE(ui_.RunOn([&] { return manager.DoModal(new FakeDialog(shared_, false)); }));
  // running counts starts and never falls. With finish unset and no Cancel, neither loop can have
  // returned, so 2 means both are open.
  EXPECT_TRUE(WaitShared([&] { return shared_->running == 2; }));  // both loops run at once
  EXPECT_EQ(manager.runner_count(), 2u);
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->finish = true;
    shared_->changed.notify_all();
  }
  EXPECT_TRUE(WaitShared([&] { return shared_->deleted == 2; }));
  ui_.RunOn([] {});
  EXPECT_EQ(manager.runner_count(), 0u);
  // A dialog that ends by itself must not be cancelled as well.
  EXPECT_EQ(shared_->cancels, 0);
}

TEST_F(ModalRunnerTest, ExitCancelsOpenDialogsOnceAndWaits) {
  {
    AsyncModalRunnerManager manager;
    ui_.RunOn([&] { return manager.DoModal(new FakeDialog(shared_, false)); });
    EXPECT_TRUE(WaitShared([&] { return shared_->running == 1; }));
    // Must cancel the dialog and wait for its thread: the deletion is checked right after, without
    // WaitShared.
    manager.Shutdown();
    EXPECT_EQ(shared_->deleted, 1);
    EXPECT_EQ(shared_->cancels, 1);
    // The ended thread's last word (its removal) is a task for the UI thread: it runs before the
    // manager goes, as it would on the launcher's main thread, whose tasks end before its objects.
    ui_.RunOn([] {});
  }  // the destructor finds nothing left to end
  EXPECT_EQ(shared_->cancels, 1);
}

TEST_F(ModalRunnerTest, ADialogIgnoringCancelDoesNotHoldTheExit) {
  AsyncModalRunnerManager manager;
  // Caps the wait in Shutdown, which this dialog would otherwise hold up, since only finish ends
  // it.
  manager.set_join_limit(std::chrono::milliseconds(50));
  ui_.RunOn([&] { return manager.DoModal(new FakeDialog(shared_, true)); });
  EXPECT_TRUE(WaitShared([&] { return shared_->running == 1; }));
  manager.Shutdown();  // returns although the dialog still runs
  EXPECT_EQ(shared_->cancels, 1);
  EXPECT_EQ(shared_->deleted, 0);
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->finish = true;
    shared_->changed.notify_all();
  }
  // The thread that was let go still owns its dialog and deletes it when it ends.
  EXPECT_TRUE(WaitShared([&] { return shared_->deleted == 1; }));
}

TEST(FormatNarrowTest, GrowsPastTheLocalBuffer) {
  struct Case {
    // The fixed text adds 25 characters: 998 gives 1023, which fills 1024 bytes with the
    // terminator, and 999 gives 1024, one byte too many. The longer names go well past that edge.
    std::size_t name_length;
  } cases[] = {{1}, {998}, {999}, {2000}, {5000}};
  for (const Case& c : cases) {
    std::string name(c.name_length, 'n');
    std::string text = web_comp::FormatNarrow("Failed to call function %s.", name.c_str());
    // The expected text is joined without the formatter, so a cut or a lost last character shows.
    EXPECT_EQ(text, "Failed to call function " + name + ".");
  }
}

}  // namespace
