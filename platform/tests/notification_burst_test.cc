// A burst of balloons as desktop notifications, against a notification server of the test's own
// on a private session bus: one notification on the screen at a time, and a server that refuses
// them all does not flood the log.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/logging.h"
#include "gtest/gtest.h"
#include "platform/desktop_notifications.h"
#include "platform/session_bus.h"
#include "platform/testing/fake_desktop_bus.h"
#include "platform/tests/desktop_bus_fixture.h"

namespace platform {
namespace {

// A game sends balloons faster than a server answers.
constexpr int kBurst = 40;
constexpr std::uint64_t kReplyTimeoutUs = 300000;
// How long a burst may take to be served: its notifications go one at a time, each a round trip.
constexpr double kServeSeconds = 20;

class NotificationBurstTest : public DesktopBusTest {
 protected:
  void TearDown() override {
    base::SetLogSinkForTesting({});
    notifications_.reset();
    DesktopBusTest::TearDown();
  }

  // The server of |mode| on the bus, and the notifications asked at once, before any answer.
  void Burst(const char* mode, std::vector<bool>* answers) {
    desktop_->StartNotificationServer(mode, false);
    ASSERT_TRUE(RunUntil(
        [&] { return desktop_->bus()->UniqueName().size() > 0 && app_->UniqueName().size() > 0; },
        kServeSeconds));
    notifications_ = std::make_unique<DesktopNotifications>(app_.get());
    notifications_->set_reply_timeout_us(kReplyTimeoutUs);
    for (int i = 0; i < kBurst; ++i) {
      notifications_->Notify(std::to_string(i), "The raid begins", "",
                             [answers](bool ok) { answers->push_back(ok); });
    }
    ASSERT_TRUE(
        RunUntil([&] { return answers->size() == static_cast<size_t>(kBurst); }, kServeSeconds));
  }

  std::unique_ptr<DesktopNotifications> notifications_;
};

// Each notification replaces the one shown before it, so the screen holds one however many come;
// the last one asked is the one left showing.
TEST_F(NotificationBurstTest, EachBalloonReplacesTheOneBeforeIt) {
  std::vector<bool> answers;
  ASSERT_NO_FATAL_FAILURE(Burst("ok", &answers));
  const auto& shown = desktop_->notifications;
  ASSERT_GE(shown.size(), 2u);
  std::set<std::string> onScreen;
  for (const auto& notification : shown) onScreen.insert(notification.at("id"));
  EXPECT_EQ(onScreen.size(), 1u) << shown.size() << " notifications went to the server";
  EXPECT_EQ(shown.front().at("replaces"), "0");
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].at("replaces"), shown[i - 1].at("id")) << i;
  }
  EXPECT_EQ(shown.back().at("summary"), std::to_string(kBurst - 1));
  // Every one that went was accepted; those that gave way to newer ones were not shown.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), true), std::ssize(shown));
}

// A server that refuses every notification gets them all the same, and the log says so in a few
// lines.
TEST_F(NotificationBurstTest, RefusalsAreLoggedWithinABudget) {
  constexpr int kMostLines = 6;  // the budget's five, and one that counts the rest
  base::SetMinLogLevel(base::LogLevel::kInfo);
  int lines = 0;
  base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
    if (line.find("notifications:") != std::string::npos) ++lines;
  });
  std::vector<bool> answers;
  ASSERT_NO_FATAL_FAILURE(Burst("error", &answers));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), true), 0);
  EXPECT_GT(desktop_->notifications.size(), static_cast<size_t>(kMostLines));
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, kMostLines);
}

}  // namespace
}  // namespace platform
