// The install-folder chooser's pickers in their order: the desktop portal (a fake one on a
// private session bus), then a stand-in `zenity` on PATH; a portal that answers is the answer.
#include "Launcher/forms/folder_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "Launcher/forms/modal_owner.h"
#include "Launcher/game/tests/two_threads.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/testing/fake_portal.h"
#include "platform/testing/private_session_bus.h"
#include "testing/temp_dir.h"

namespace {

using platform_testing::FakePortal;
using platform_testing::PortalMode;

// Runs FolderDialog against a private session bus and a shell script named zenity, and checks the
// result code and path its callback receives. SetUp starts the bus and a thread registered as the
// main one, then points PATH at the script's folder. Pick passes the script its answer through
// environment variables, runs the dialog on the calling thread and waits for the callback; tests
// that must act while a picker is up run the dialog on a second thread instead. The script logs
// its runs to a file that PickerRuns counts, which shows whether it was asked.
class FolderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Start()) << "dbus-daemon did not start";
    ASSERT_TRUE(ui_.Start(base::MessageLoopType::kDefault));
    // getenv gives null for an unset PATH, which a std::string can't be built from; such a PATH is
    // kept as an empty string.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The stand-in picker is the only program on PATH; it notes each run and answers as told.
    const std::filesystem::path zenity = dir_.path() / "zenity";
    // The stream is a temporary, so the script is written out and closed before chmod and the
    // first run. It logs before it waits, so a held picker already counts as run. Without
    // QM_TEST_PICKER_HOLD the loop is skipped; sleep needs its full path because PATH no longer
    // leads to it.
    std::ofstream(zenity) << "#!/bin/sh\necho run >> \"" << (dir_.path() / "runs").string()
                          << "\"\nwhile [ -n \"$QM_TEST_PICKER_HOLD\" ] && "
                             "[ ! -e \"$QM_TEST_PICKER_HOLD\" ]; do /bin/sleep 0.05; done\n"
                             "printf '%s\\n' \"$QM_TEST_PICKER_ANSWER\"\n"
                             "exit \"$QM_TEST_PICKER_EXIT\"\n";
    chmod(zenity.c_str(), 0755);
    setenv("PATH", dir_.dir().c_str(), 1);
    // The spaces and the three-byte UTF-8 dash make the path differ from its URI form and need a
    // real conversion to wide characters.
    folder_ = dir_.dir() + "Spiele \xE2\x80\x93 neu";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("QM_TEST_PICKER_ANSWER");
    unsetenv("QM_TEST_PICKER_EXIT");
    unsetenv("QM_TEST_PICKER_HOLD");
    ui_.Stop();
    bus_.Stop();
    // D-Bus clients find the session bus through this variable; left set, it could lead later code
    // to a bus that has stopped.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // Runs the dialog as the modal runner does and returns what reached the UI thread.
  std::pair<int, std::wstring> Pick(const std::string& answer, int exitCode) {
    setenv("QM_TEST_PICKER_ANSWER", answer.c_str(), 1);
    setenv("QM_TEST_PICKER_EXIT", std::to_string(exitCode).c_str(), 1);
    std::promise<std::pair<int, std::wstring>> result;
    FolderDialog dialog(L"Select Directory", L"/", 0x2c00001,
                        [&result](int value, std::wstring path) {
                          result.set_value({value, std::move(path)});
                        });
    dialog.RunModal();
    // The promise keeps its value, so taking the future after RunModal works even if the callback
    // has already run.
    auto future = result.get_future();
    // -1 is neither of the results the tests expect (0 and 1), so a lost callback shows up as a
    // failed comparison instead of a hang.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {-1, L""};
    return future.get();
  }

  int PickerRuns() {
    // Before the first run the file doesn't exist; getline then fails at once and the count is 0.
    std::ifstream runs(dir_.path() / "runs");
    int count = 0;
    for (std::string line; std::getline(runs, line);) ++count;
    return count;
  }

  testing_support::ScopedTempDir dir_;
  platform_testing::PrivateSessionBus bus_;
  game_testing::RegisteredThread ui_{"ui", kMainThreadId};
  std::string saved_path_;
  std::string folder_;
};

TEST_F(FolderDialogTest, APortalThatAnswersIsTheAnswer) {
  struct Case {
    const char* name;
    PortalMode mode;
    std::string uri;
    int result;
  };
  // folder_ as a file URI: the space becomes %20 and the dash its three bytes. The trailing slash
  // is extra: the expected path has none, so it must be dropped as well as decoded.
  const std::string escaped = "file://" + dir_.dir() + "Spiele%20%E2%80%93%20neu/";
  const Case cases[] = {
      {"picked", PortalMode::kUri, escaped, 1},
      {"other scheme", PortalMode::kUri, "sftp://host" + folder_, 0},
      {"no such folder", PortalMode::kUri, "file:///no/such/folder", 0},
      {"cancelled", PortalMode::kCancel, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortal portal(c.mode, c.uri);
    ASSERT_TRUE(portal.Start());
    // The stand-in would pick the folder: it must not be asked.
    const auto [result, path] = Pick(folder_, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(path, c.result ? Utf8ToWide(folder_) : L"");
    // The parent window travels as "x11:" and the handle in hex without a prefix: 0x2c00001
    // becomes 2c00001.
    EXPECT_EQ(portal.seen().parent, "x11:2c00001");
    EXPECT_EQ(PickerRuns(), 0);
  }
}

TEST_F(FolderDialogTest, WithoutAPortalTheProgramIsAsked) {
  struct Case {
    const char* name;
    std::string answer;
    int exitCode;
    int result;
  };
  // The picked folder ends in a slash that the result must lose. The cancelled case still prints a
  // valid folder, so the exit code has to decide. The "runs" answer names the script's own log, a
  // file and not a folder.
  const Case cases[] = {
      {"picked", folder_ + "/", 0, 1},
      {"cancelled (exit 1)", folder_, 1, 0},
      {"not a folder", dir_.dir() + "runs", 0, 0},
      {"not local", "smb://host/share", 0, 0},
  };
  // The log grows through the whole test, so the expected count does too: 1 after the first case,
  // 4 after the last, 5 after the old portal.
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [result, path] = Pick(c.answer, c.exitCode);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(path, c.result ? Utf8ToWide(folder_) : L"");
    EXPECT_EQ(PickerRuns(), ++runs);
  }
  // A portal too old for folders counts as none.
  FakePortal old(PortalMode::kUri, "file:///", 2);
  ASSERT_TRUE(old.Start());
  EXPECT_EQ(Pick(folder_, 0).first, 1);
  // The old portal's own answer, the root folder, could also give 1 above; the extra run is what
  // proves that the script was asked.
  EXPECT_EQ(PickerRuns(), ++runs);
}

// The window that opened the picker takes no input while the picker is up, and takes it again
// with the answer.
TEST_F(FolderDialogTest, TheDialogIsCoveredWhileTheProgramRuns) {
  const std::filesystem::path hold = dir_.path() / "hold";
  setenv("QM_TEST_PICKER_HOLD", hold.c_str(), 1);
  setenv("QM_TEST_PICKER_ANSWER", folder_.c_str(), 1);
  setenv("QM_TEST_PICKER_EXIT", "0", 1);
  constexpr platform::WindowHandle kDialog = 0x2c00001;
  // Reads the count on the UI thread and blocks until it is there, which also keeps the captured
  // promise alive for the task.
  auto covers = [] {
    std::promise<int> count;
    base::ThreadRegistry::PostTask(kMainThreadId,
                                   [&count] { count.set_value(modal_owner::CoverCount(kDialog)); });
    return count.get_future().get();
  };
  std::promise<int> result;
  FolderDialog dialog(L"Select Directory", L"/", kDialog,
                      [&result](int value, const std::wstring&) { result.set_value(value); });
  // RunModal doesn't return while the script holds, so it needs a thread of its own for the test
  // to look at the cover meanwhile.
  auto run = std::async(std::launch::async, [&] { dialog.RunModal(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (PickerRuns() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(PickerRuns(), 1);
  EXPECT_EQ(covers(), 1);
  // Creating the file ends the script's wait loop, which looks for it every 0.05 seconds.
  std::ofstream(hold).put('\n');
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto answer = result.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 1);
  // This count is posted after the answer has arrived, so the cover must be gone by the time the
  // UI thread gets to it.
  EXPECT_EQ(covers(), 0);
}

TEST_F(FolderDialogTest, CancelClosesThePortalsRequest) {
  FakePortal portal(PortalMode::kHold, "");
  ASSERT_TRUE(portal.Start());
  std::promise<int> result;
  FolderDialog dialog(L"Select Directory", L"/", 0,
                      [&result](int value, const std::wstring&) { result.set_value(value); });
  auto run = std::async(std::launch::async, [&] { dialog.RunModal(); });
  // Cancelling before the portal has the call would leave no request to close, and WaitForClose
  // would have nothing to see.
  ASSERT_TRUE(portal.WaitForCall());
  dialog.Cancel();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto answer = result.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 0);
  EXPECT_TRUE(portal.WaitForClose());
  // A cancel counts as the portal's answer, so the dialog must not go on to the script.
  EXPECT_EQ(PickerRuns(), 0);
}

}  // namespace
