#pragma once

#include <memory>
#include <string>

#include "platform/io_watcher.h"

struct sd_bus;

namespace platform {

// The launcher's connection to the desktop's session bus (sd-bus). Every request on it is
// asynchronous: connecting, the name requests and method calls go out and their replies are
// handled when they arrive, so nothing ever waits for a bus peer on the UI thread. The UI loop
// serves the connection (it is an IoWatcher); without a UI loop the owner calls Process.
//
// Created, used and destroyed on one thread (the UI thread).
class SessionBus final : public IoWatcher {
 public:
  // Connects to $DBUS_SESSION_BUS_ADDRESS; null when it is unset or the connection cannot even be
  // started (a bus that turns out dead later shows as IsOpen false).
  static std::unique_ptr<SessionBus> Connect();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Handles everything that has arrived, without blocking; true when it did work.
  bool Process();
  // False once the connection has failed or closed.
  bool IsOpen();
  // Our unique name on the bus (":1.42"), empty until the bus has answered our hello.
  std::string UniqueName();

  // For the bus clients of this layer only.
  sd_bus* raw() const { return bus_; }

  // IoWatcher.
  int WatchedDescriptor() override;
  short WatchedEvents() override;
  int WatchedTimeoutMs() override;
  bool OnIoReady() override { return Process(); }

 private:
  explicit SessionBus(sd_bus* bus);

  sd_bus* bus_;
  bool watched_ = false;
  bool closed_logged_ = false;
};

}  // namespace platform
