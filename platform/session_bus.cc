/*
 * Opens an sd-bus connection to the address in the environment and lets the UI loop drive it.
 * Connect starts the handshake and the constructor signs the object up as a watcher. The loop can
 * then take descriptor, events and timeout from the Watched methods and hand control back through
 * OnIoReady to Process.
 */
#include "platform/session_bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"

namespace platform {

namespace {

uint64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

std::unique_ptr<SessionBus> SessionBus::Connect() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    QM_LOG(kInfo, "session bus: no DBUS_SESSION_BUS_ADDRESS");
    return nullptr;
  }
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address);
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  // The connection and its hello complete in the background; a request made before is queued.
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    QM_LOG(kWarning, "session bus: cannot connect to %s: %s", address, std::strerror(-r));
    if (bus) sd_bus_unref(bus);
    return nullptr;
  }
  return std::unique_ptr<SessionBus>(new SessionBus(bus));
}

SessionBus::SessionBus(sd_bus* bus) : bus_(bus) { watched_ = AddUiIoWatcher(this); }

SessionBus::~SessionBus() {
  if (watched_) RemoveUiIoWatcher(this);
  // Queued messages (a last signal, a name release) still go out; flushing never waits for peers.
  sd_bus_flush_close_unref(bus_);
}

// One sd_bus_process call does at most one piece of work, so true means that more may be waiting.
bool SessionBus::Process() {
  const int r = sd_bus_process(bus_, nullptr);
  if (r < 0) {
    // A lost connection fails on every later call too, but is logged once.
    if (!closed_logged_) {
      QM_LOG(kWarning, "session bus: connection lost: %s", std::strerror(-r));
      closed_logged_ = true;
    }
    return false;
  }
  return r > 0;
}

bool SessionBus::IsOpen() { return sd_bus_is_open(bus_) > 0; }

std::string SessionBus::UniqueName() {
  const char* name = nullptr;
  if (sd_bus_get_unique_name(bus_, &name) < 0 || !name) return {};
  return name;
}

int SessionBus::WatchedDescriptor() {
  const int fd = sd_bus_get_fd(bus_);
  return fd >= 0 ? fd : -1;
}

short SessionBus::WatchedEvents() {
  const int events = sd_bus_get_events(bus_);
  return events > 0 ? static_cast<short>(events) : 0;
}

int SessionBus::WatchedTimeoutMs() {
  uint64_t deadline = 0;
  // sd-bus gives an absolute monotonic time; UINT64_MAX means no deadline, reported as -1.
  if (sd_bus_get_timeout(bus_, &deadline) <= 0 || deadline == UINT64_MAX) return -1;
  const uint64_t now = MonotonicMicroseconds();
  if (deadline <= now) return 0;
  // Rounds up, so 1500 us left gives 2 ms: rounding down would wake the loop before the deadline.
  const uint64_t ms = (deadline - now + 999) / 1000;
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace platform
