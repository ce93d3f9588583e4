#pragma once

// A desktop's notification server on a private session bus, served by the test thread's own loop
// while the test waits: where the launcher's balloons go in the window suites.

#include <systemd/sd-bus.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Launcher/app/tests/launcher_on_screen.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/session_bus.h"
#include "platform/testing/fake_desktop_bus.h"
#include "platform/testing/private_session_bus.h"
#include "platform/ui_message_loop.h"

namespace launcher_testing {

// The test's thread becomes the main thread, whose loop serves the desktop's connection.
class NotificationDesk {
 public:
  // Starts the bus and the server (answering "ok", with sounds) and waits until the server's name
  // is taken, so a launcher started next finds it; false when a step failed.
  bool Start() {
    base::SetThreadRoleForTesting(kMainThreadId);
    if (!bus_.Start()) return false;
    loop_ = std::make_unique<base::UIMessageLoop>();
    std::unique_ptr<platform::SessionBus> connection = platform::SessionBus::Connect();
    if (!connection) return false;
    desktop_ = std::make_unique<platform_testing::Desktop>(std::move(connection));
    desktop_->StartNotificationServer("ok", /*sound=*/true);
    probe_ = platform::SessionBus::Connect();
    return probe_ && RunUntil([this] {
             sd_bus_message* reply = nullptr;
             int owned = 0;
             if (sd_bus_call_method(probe_->raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                    platform_testing::kNotifications) >= 0) {
               sd_bus_message_read(reply, "b", &owned);
             }
             sd_bus_message_unref(reply);
             return owned != 0;
           });
  }

  // Serves the bus until `done` holds or the suite's patience runs out; `done`'s last answer.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + kPatience;
    std::function<void()> check = [&] {
      if (done() || Clock::now() > end) {
        loop_->QuitWhenIdle();
        return;
      }
      loop_->PostDelayedTask(check, base::TimeDelta::FromMilliseconds(20));
    };
    loop_->PostTask(check);
    loop_->Run();
    return done();
  }

  // For the launcher's DBUS_SESSION_BUS_ADDRESS.
  std::string address() const { return bus_.address(); }
  // What the server was sent, one map of fields a notification.
  const std::vector<std::map<std::string, std::string>>& notifications() const {
    return desktop_->notifications;
  }

 private:
  platform_testing::PrivateSessionBus bus_;
  std::unique_ptr<base::UIMessageLoop> loop_;
  std::unique_ptr<platform_testing::Desktop> desktop_;
  std::unique_ptr<platform::SessionBus> probe_;
};

}  // namespace launcher_testing
