// The tray icon on a private session bus, with a watcher, host and notification server of the
// test's own, and the main window played by a plain window that hands its messages to the icon
// as the main window does.
#include "Launcher/forms/tray_icon.h"
#include "Launcher/forms/tray_menu_form.h"
#include "platform/testing/trayer_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tray_balloon_request.h"
#include "base/logging.h"
#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/native_window.h"
#include "platform/testing/fake_desktop_bus.h"
#include "platform/testing/private_session_bus.h"
#include "platform/testing/private_x_server.h"
#include "platform/ui_message_loop.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/x11/x_connection.h"
#include "platform/xembed_tray_icon.h"

namespace {

using platform_testing::Desktop;

// The main window's part: every message goes to the tray first, the rest is recorded.
class MainWindowStandIn : public platform::WindowDelegate {
 public:
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) override {
    if (tray && tray->HandleMessage(message, wparam, lparam)) return 0;
    received.push_back(std::to_string(message) + " " + std::to_string(wparam));
    return 0;
  }
  TrayIcon* tray = nullptr;
  std::vector<std::string> received;
};

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetThreadRoleForTesting(kMainThreadId);
    ASSERT_TRUE(x_server_.Start());
    ASSERT_TRUE(bus_daemon_.Start());
    loop_ = std::make_unique<base::UIMessageLoop>();
    ASSERT_TRUE(window_.Create(platform::NativeWindowOptions{}, &main_));
    auto desktop_bus = platform::SessionBus::Connect();
    ASSERT_TRUE(desktop_bus);
    desktop_ = std::make_unique<Desktop>(std::move(desktop_bus));
  }
  void TearDown() override {
    main_.tray = nullptr;
    tray_.reset();
    desktop_.reset();
    window_.Destroy();
    loop_.reset();
    bus_daemon_.Stop();
    x_server_.Stop();
    base::SetThreadRoleForTesting(-1);
  }

  // Runs the UI loop (which serves both bus connections and the X connection) until |done|.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool met = false;
    std::function<void()> check = [&] {
      if (done() || std::chrono::steady_clock::now() > end) {
        met = done();
        loop_->QuitWhenIdle();
        return;
      }
      loop_->PostDelayedTask(check, base::TimeDelta::FromMilliseconds(2));
    };
    loop_->PostTask(check);
    loop_->Run();
    return met;
  }

  // Lets the loop turn |rounds| times (a few ms each), for what is on its way to arrive.
  void SettleLoop(int rounds) {
    int looks = 0;
    RunUntil([&] { return ++looks > rounds; });
  }

  void MakeTray() {
    tray_ = std::make_unique<TrayIcon>(window_.handle(), L"Open main window", L"Exit");
    main_.tray = tray_.get();
    tray_->Add();
  }

  platform_testing::PrivateXServer x_server_;
  platform_testing::PrivateSessionBus bus_daemon_;
  std::unique_ptr<base::UIMessageLoop> loop_;
  MainWindowStandIn main_;
  platform::NativeWindow window_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<TrayIcon> tray_;
};

const std::string kShowRestartingCheck = std::to_string(kMsgShowMainWindow) + " 2";
const std::string kShowOnly = std::to_string(kMsgShowMainWindow) + " 0";
const std::string kExit = std::to_string(kMsgExitLauncher) + " 0";

TEST_F(TrayIconTest, ActivateAndMenuPicksTakeTheWindowsMessagePath) {
  desktop_->StartWatcher();
  MakeTray();
  ASSERT_TRUE(RunUntil([&] { return tray_->HasTray(); }));
  ASSERT_EQ(desktop_->registered.size(), 1u);
  const std::string item = desktop_->registered[0];
  desktop_->CallItem(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", 3,
                     4);
  ASSERT_TRUE(RunUntil([&] { return main_.received.size() == 1; }));
  EXPECT_EQ(main_.received[0], kShowRestartingCheck);

  for (int id : {kMsgShowMainWindow, kMsgExitLauncher}) {
    desktop_->CallItem(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", id, "clicked",
                       "s", "", 0u);
  }
  ASSERT_TRUE(RunUntil([&] { return main_.received.size() == 3; }));
  // "open" shows without a new check; "exit" asks the launcher to end.
  EXPECT_EQ(main_.received[1], kShowOnly);
  EXPECT_EQ(main_.received[2], kExit);

  // A command that is no menu item goes on to the window; a right press opens nothing here.
  platform::SendWindowMessage(window_.handle(), platform::WM_COMMAND, 7, 0);
  platform::SendWindowMessage(window_.handle(), kMsgTrayNotify, 0, platform::WM_RBUTTONDOWN);
  EXPECT_EQ(main_.received.back(), std::to_string(platform::WM_COMMAND) + " 7");
  EXPECT_EQ(main_.received.size(), 4u);
}

TEST_F(TrayIconTest, TrayGoingAwayBringsAHiddenWindowBack) {
  desktop_->StartWatcher();
  MakeTray();
  ASSERT_TRUE(RunUntil([&] { return tray_->HasTray(); }));
  platform::HideWindow(window_.handle());
  desktop_->StopWatcher();
  ASSERT_TRUE(RunUntil([&] { return !tray_->HasTray() && !main_.received.empty(); }));
  EXPECT_EQ(main_.received[0], kShowOnly);
}

TEST_F(TrayIconTest, AWatcherThatPutsUpItsObjectAfterItsNameGetsTheIcon) {
  // As a real watcher started after the launcher does: the name first, the object a moment later.
  desktop_->TakeWatcherName();
  MakeTray();
  ASSERT_TRUE(RunUntil([&] { return desktop_->register_calls >= 1; }));
  SettleLoop(3);
  EXPECT_FALSE(tray_->HasTray());
  desktop_->ExportWatcher();
  ASSERT_TRUE(RunUntil([&] { return tray_->HasTray(); }));
  EXPECT_EQ(desktop_->registered.size(), 1u);

  // A watcher started again later (a panel restarted) gets the icon again.
  desktop_->StopWatcher();
  ASSERT_TRUE(RunUntil([&] { return !tray_->HasTray(); }));
  desktop_->TakeWatcherName();
  ASSERT_TRUE(RunUntil([&] { return tray_->HasTray(); }));
  EXPECT_EQ(desktop_->registered.size(), 2u);
}

TEST_F(TrayIconTest, NoWatcherNoTray) {
  // The icon is absent from the start: only the bus's answer to the registration, which the item
  // logs, shows that the refusal was served.
  std::atomic<bool> refused{false};
  base::SetLogSinkForTesting([&refused](base::LogLevel, const std::string& line) {
    if (line.find("no status notifier watcher took the icon") != std::string::npos) {
      refused = true;
    }
  });
  MakeTray();
  const bool answered = RunUntil([&] { return refused.load(); });
  base::SetLogSinkForTesting(nullptr);
  ASSERT_TRUE(answered) << "the refusal never arrived";
  // The icon stays absent and nothing is sent to the window.
  EXPECT_FALSE(tray_->HasTray());
  RunUntil([] { return true; });  // what the refusal posted has run: the loop quits when idle
  EXPECT_TRUE(main_.received.empty());
}

TEST_F(TrayIconTest, WithoutAWatcherTheIconGoesIntoTheXEmbedTray) {
  platform_testing::TrayerProcess trayer;
  ASSERT_TRUE(trayer.Start());
  ASSERT_TRUE(RunUntil([] { return platform::XEmbedTrayIcon::TrayPresent(); }));
  MakeTray();
  EXPECT_TRUE(RunUntil([&] { return tray_->HasTray(); }));
  // The tray goes: no icon any more, and the hidden window comes back.
  platform::HideWindow(window_.handle());
  trayer.Stop();
  ASSERT_TRUE(RunUntil([&] { return !tray_->HasTray() && !main_.received.empty(); }));
  EXPECT_EQ(main_.received[0], kShowOnly);
}

TEST_F(TrayIconTest, ASystemTrayThatComesUpLaterGetsTheIconAndGivesWayToAWatcher) {
  MakeTray();
  ASSERT_TRUE(RunUntil([&] { return desktop_->bus()->UniqueName().size() > 0; }));
  SettleLoop(3);
  ASSERT_FALSE(tray_->HasTray());
  platform_testing::TrayerProcess trayer;
  ASSERT_TRUE(trayer.Start());
  EXPECT_TRUE(RunUntil([&] { return tray_->HasTray(); }));

  // A watcher coming as well takes the icon; when it goes, the icon is back in the system tray.
  desktop_->StartWatcher();
  ASSERT_TRUE(RunUntil([&] { return desktop_->registered.size() == 1u; }));
  desktop_->StopWatcher();
  EXPECT_TRUE(RunUntil([&] { return tray_->HasTray() && main_.received.empty(); }));

  // A tray restarted later gets it again.
  trayer.Stop();
  ASSERT_TRUE(RunUntil([&] { return !tray_->HasTray(); }));
  ASSERT_TRUE(trayer.Start());
  EXPECT_TRUE(RunUntil([&] { return tray_->HasTray(); }));
}

TEST_F(TrayIconTest, BalloonRequestsBecomeNotifications) {
  desktop_->StartNotificationServer("ok", /*sound=*/false);
  MakeTray();
  platform::NativeWindow game;
  MainWindowStandIn game_delegate;
  ASSERT_TRUE(game.Create(platform::NativeWindowOptions{}, &game_delegate));

  struct Case {
    std::uint64_t tag;
    std::size_t size;
    TrayBalloonRequest request;
  };
  const Case cases[] = {
      {
          0,
          kTrayBalloonRequestSize,
          {L"Update", L"Ready to play", L"C:\\ding.wav", game.handle()},
      },
      {0, kTrayBalloonRequestSize, {L"", L"", L"", game.handle()}},
      {0, kTrayBalloonRequestSize, {L"dead window", L"", L"", 0x7FFFFF0}},
      {5, kTrayBalloonRequestSize, {L"other tag", L"", L"", game.handle()}},
      {0, 100, {L"short", L"", L"", game.handle()}},
      {0, kTrayBalloonRequestSize - 1, {L"short", L"", L"", game.handle()}},
  };
  // All from another connection, as the game sends them, and the sender waits for nothing; a
  // last valid request marks the end (requests are handled in order).
  std::atomic<bool> finished{false};
  std::thread sender([&] {
    platform::NativeWindow window;
    MainWindowStandIn ignored;
    ASSERT_TRUE(window.Create(platform::NativeWindowOptions{}, &ignored));
    for (const Case& c : cases) {
      const auto record = EncodeTrayBalloonRequest(c.request);
      EXPECT_TRUE(platform::SendWindowData(window_.handle(), window.handle(), c.tag, record.data(),
                                           c.size));
    }
    const auto marker = EncodeTrayBalloonRequest({L"marker", L"", L"", 0});
    EXPECT_TRUE(platform::SendWindowData(window_.handle(), window.handle(), 0, marker.data(),
                                         marker.size()));
    // The window holds the bytes until the launcher has read them.
    while (!finished.load()) std::this_thread::yield();
    platform::x11::XConnection::CloseForCurrentThread();
  });
  const bool all = RunUntil([&] {
    return !desktop_->notifications.empty() &&
           desktop_->notifications.back()["summary"] == "marker";
  });
  finished = true;
  sender.join();
  ASSERT_TRUE(all);
  desktop_->notifications.pop_back();
  ASSERT_EQ(desktop_->notifications.size(), 3u);
  EXPECT_EQ(desktop_->notifications[0]["summary"], "Update");
  EXPECT_EQ(desktop_->notifications[0]["body"], "Ready to play");
  EXPECT_EQ(desktop_->notifications[0]["sound-file"], "C:\\ding.wav");
  EXPECT_EQ(desktop_->notifications[1]["summary"], "");
  EXPECT_EQ(desktop_->notifications[1].count("sound-file"), 0u);
  EXPECT_TRUE(main_.received.empty());
}

TEST_F(TrayIconTest, NoSessionBusMeansNoIconAndNoCrash) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  MakeTray();
  EXPECT_FALSE(tray_->HasTray());
  const auto record = EncodeTrayBalloonRequest({L"t", L"x", L"", window_.handle()});
  platform::CopyDataRecord data{0, record.data(), record.size()};
  tray_->ShowBalloon(window_.handle(), data);
  EXPECT_TRUE(tray_->HandleMessage(kMsgTrayNotify, 0, platform::WM_LBUTTONDBLCLK));
  EXPECT_EQ(main_.received, std::vector<std::string>{kShowRestartingCheck});
}

TEST(TrayMenuPlacementTest, OpensAtThePointerAndTurnsAwayFromTheScreensEdges) {
  const platform::Rect screen{0, 0, 640, 480};
  struct Case {
    platform::Point at;
    platform::Point expected;
  } const cases[] = {
      {{100, 100}, {100, 100}},  // room right and below
      {{620, 16}, {400, 16}},    // a tray at the top right: to the left of the pointer
      {{620, 470}, {400, 386}},  // a tray at the bottom right: left of and above it
      {{10, 470}, {10, 386}},    // at the bottom left: above it
      {{420, 396}, {420, 396}},  // fits exactly to the bottom right corner
  };
  for (const Case& c : cases) {
    const platform::Point got = TrayMenuForm::Place(c.at, 220, 84, screen);
    EXPECT_EQ(got.x, c.expected.x) << c.at.x << "," << c.at.y;
    EXPECT_EQ(got.y, c.expected.y) << c.at.x << "," << c.at.y;
  }
  // A menu larger than a tiny screen keeps its top-left corner on it.
  const platform::Point tiny = TrayMenuForm::Place({5, 5}, 220, 84, {0, 0, 100, 50});
  EXPECT_EQ(tiny.x, 0);
  EXPECT_EQ(tiny.y, 0);
}

TEST(TrayIconPixmapsTest, SquareSizesWithAnOpaqueCentreAndClearCorners) {
  const auto icons = TrayIcon::MakeIconPixmaps();
  ASSERT_GE(icons.size(), 3u);
  for (const auto& icon : icons) {
    ASSERT_EQ(icon.pixels.size(), static_cast<std::size_t>(icon.width * icon.height));
    EXPECT_EQ(icon.pixels[0] >> 24, 0u) << icon.width;
    EXPECT_EQ(icon.pixels[(icon.height / 2) * icon.width + icon.width / 2] >> 24, 0xFFu);
  }
}

}  // namespace
