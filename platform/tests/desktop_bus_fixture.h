#pragma once

// A fixture for the session-bus suites: a private dbus-daemon, the application's connection on it
// and a second one playing the desktop, both served from the test's thread.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/session_bus.h"
#include "platform/testing/fake_desktop_bus.h"
#include "platform/testing/private_session_bus.h"

namespace platform {

class DesktopBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.Start()) << "dbus-daemon did not start";
    app_ = SessionBus::Connect();
    ASSERT_TRUE(app_);
    auto desktop_bus = SessionBus::Connect();
    ASSERT_TRUE(desktop_bus);
    desktop_ = std::make_unique<platform_testing::Desktop>(std::move(desktop_bus));
  }
  // A suite drops what it made on the connections first.
  void TearDown() override {
    desktop_.reset();
    app_.reset();
    daemon_.Stop();
  }

  // Serves both connections (the desktop's alone while |serve_app_| is false) until |done| holds
  // or |seconds| pass; waits in poll() on them.
  bool RunUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      bool worked = serve_app_ && app_->Process();
      worked = desktop_->bus()->Process() || worked;
      if (worked) continue;
      pollfd fds[2] = {{desktop_->bus()->WatchedDescriptor(), desktop_->bus()->WatchedEvents(), 0},
                       {app_->WatchedDescriptor(), app_->WatchedEvents(), 0}};
      int timeout = kMostPollMs;
      for (SessionBus* bus : {app_.get(), desktop_->bus()}) {
        const int limit = bus->WatchedTimeoutMs();
        if (limit >= 0 && limit < timeout) timeout = limit;
      }
      poll(fds, serve_app_ ? 2 : 1, timeout);
    }
    return true;
  }

  platform_testing::PrivateSessionBus daemon_;
  std::unique_ptr<SessionBus> app_;
  std::unique_ptr<platform_testing::Desktop> desktop_;
  // Whether RunUntil serves the application's connection too.
  bool serve_app_ = true;

 private:
  // |done| may turn on something neither connection reports, such as a clock.
  static constexpr int kMostPollMs = 50;
};

}  // namespace platform
