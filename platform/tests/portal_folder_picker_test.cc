// The folder chooser's portal path against a portal of the test's own on a private session bus:
// what it is asked, and every kind of answer.
#include "platform/portal_folder_picker.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/session_bus.h"
#include "platform/testing/fake_portal.h"
#include "platform/testing/private_session_bus.h"

namespace platform {
namespace {

using platform_testing::FakePortal;
using platform_testing::PortalMode;

// Each test gets its own bus, so a portal on the user's desktop can neither answer nor be asked.
class PortalFolderPickerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.Start()) << "dbus-daemon did not start"; }
  // The address goes too, so that nothing later in the process tries to reach the stopped daemon.
  void TearDown() override {
    bus_.Stop();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  platform_testing::PrivateSessionBus bus_;
};

using Outcome = PortalFolderPicker::Outcome;

// Runs each kind of answer through a new portal and a new picker, then checks both the result and
// what the portal was asked. An answer that is not a local folder counts as cancelled, not
// unavailable: the portal did serve the user, so no other picker is called for.
TEST_F(PortalFolderPickerTest, AnswersAreTakenOnlyAsLocalFolders) {
  struct Case {
    const char* name;
    PortalMode mode;
    std::string uri;
    Outcome outcome;
    std::string path;
  };
  const Case cases[] = {
      {"uri", PortalMode::kUri, "file:///home/ann/Spiele%20%E2%80%93%20neu", Outcome::kPicked,
       "/home/ann/Spiele \xE2\x80\x93 neu"},
      {"answer before the reply", PortalMode::kAnswerFirst, "file:///srv/games", Outcome::kPicked,
       "/srv/games"},
      {"other scheme", PortalMode::kUri, "smb://server/share", Outcome::kCancelled, ""},
      {"other host", PortalMode::kUri, "file://server/share", Outcome::kCancelled, ""},
      {"cancel", PortalMode::kCancel, "", Outcome::kCancelled, ""},
      {"refused call", PortalMode::kRefuse, "", Outcome::kUnavailable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortal portal(c.mode, c.uri);
    ASSERT_TRUE(portal.Start());
    PortalFolderPicker picker;
    const PortalFolderPicker::Result result =
        picker.Run("Select Directory", "/home/ann/Games", 0x1a2b3c);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.path, c.path);
    const FakePortal::Seen seen = portal.seen();
    EXPECT_EQ(seen.calls, 1);
    // The window id goes out in hexadecimal without a 0x prefix: 0x1a2b3c becomes "x11:1a2b3c".
    EXPECT_EQ(seen.parent, "x11:1a2b3c");
    EXPECT_EQ(seen.title, "Select Directory");
    EXPECT_TRUE(seen.directory);
    EXPECT_TRUE(seen.modal);
    EXPECT_FALSE(seen.token.empty());
    EXPECT_EQ(seen.currentFolder, std::string("/home/ann/Games") + '\0');  // NUL-ended bytes
  }
}

TEST_F(PortalFolderPickerTest, NoPortalOrAnOldOneLeavesTheChoiceToAnotherPicker) {
  {
    // The bus is running here, but no portal has been started on it.
    PortalFolderPicker picker;
    EXPECT_EQ(picker.Run("t", "/", 0).outcome, Outcome::kUnavailable);
  }
  FakePortal old(PortalMode::kUri, "file:///tmp", 2);
  ASSERT_TRUE(old.Start());
  PortalFolderPicker picker;
  EXPECT_EQ(picker.Run("t", "/", 0).outcome, Outcome::kUnavailable);
  // The old portal is ruled out before any chooser is requested, so the user never sees a dialog
  // from it.
  EXPECT_EQ(old.seen().calls, 0);
  old.Stop();
  // Without a session bus at all.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(PortalFolderPicker().Run("t", "/", 0).outcome, Outcome::kUnavailable);
}

TEST_F(PortalFolderPickerTest, CancelClosesTheOpenRequest) {
  FakePortal portal(PortalMode::kHold, "");
  ASSERT_TRUE(portal.Start());
  PortalFolderPicker picker;
  // Run blocks until there is an answer, and this portal holds its answer back, so it needs a
  // thread of its own while the test cancels from this one.
  auto run = std::async(std::launch::async, [&] { return picker.Run("t", "", 0); });
  // Waiting for the call makes sure a request is open; a cancel that came sooner would test the
  // early case below instead.
  ASSERT_TRUE(portal.WaitForCall());
  picker.Cancel();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const PortalFolderPicker::Result result = run.get();
  EXPECT_EQ(result.outcome, Outcome::kCancelled);
  // Returning to the caller is not enough: the portal must also be told to close, or its dialog
  // would stay open with nobody waiting for it.
  EXPECT_TRUE(portal.WaitForClose());
  // No parent, no folder: neither is sent.
  EXPECT_EQ(portal.seen().parent, "");
  EXPECT_EQ(portal.seen().currentFolder, "");

  // A cancel before the run ends it at once, without asking.
  PortalFolderPicker early;
  // The picker remembers a cancel made while nothing runs, so one that races with the start of Run
  // is not lost.
  early.Cancel();
  EXPECT_EQ(early.Run("t", "/", 0).outcome, Outcome::kCancelled);
}

}  // namespace
}  // namespace platform
