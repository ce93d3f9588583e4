/*
 * Plays the portal's side of an OpenFile exchange so that a test can drive a real client through
 * it. The constructor fixes the behaviour, and Start launches a thread whose Serve exports the
 * chooser and request objects and then pumps the bus. OnOpenFile turns a call into a Seen record,
 * publishes it and answers by mode; OnClose marks that record closed. The record passes between
 * the serving thread and the test under one mutex, with a condition variable waking the two wait
 * methods.
 */
#pragma once

// Test-only: the desktop portal's file chooser, served on a thread of its own over a connection
// of its own to the test's session bus; it records what OpenFile is asked and answers as told.

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/session_bus.h"

namespace platform_testing {

using platform::SessionBus;

inline constexpr char kFakePortalName[] = "org.freedesktop.portal.Desktop";
inline constexpr char kFakePortalPath[] = "/org/freedesktop/portal/desktop";

// How the fake portal answers OpenFile.
enum class PortalMode {
  kUri,          // replies, then sends Response 0 with `uri`
  kAnswerFirst,  // sends Response 0 with `uri` before its reply, as a quick portal may
  kCancel,       // replies, then Response 1 (the player cancelled)
  kHold,         // replies and waits for Request.Close
  kRefuse,       // answers OpenFile with an error
};

// The portal, served on a thread of its own over its own connection.
class FakePortal {
 public:
  FakePortal(PortalMode mode, std::string uri, std::uint32_t version = 3)
      : mode_(mode), uri_(std::move(uri)), version_(version) {}
  ~FakePortal() { Stop(); }

  // Blocks until Serve reports its setup, so after true a client finds both the name and the
  // objects. Meant for one run per object: stop_ is never reset, so a later Serve would leave its
  // loop at once.
  bool Start() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { Serve(&ready); });
    return started.get();
  }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  // Each OpenFile replaces the whole record, so calls is 1 after any number of them and closed
  // starts again at false.
  struct Seen {
    std::string parent, title, token, currentFolder, handle;
    bool directory = false, modal = false, closed = false;
    int calls = 0;
  };
  Seen seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  // Returns at once if a call has already been recorded, and false after 30 seconds without one.
  bool WaitForCall() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [this] { return seen_.calls > 0; });
  }

 private:
  void Serve(std::promise<bool>* ready) {
    // Connected here, not in Start, because an sd-bus connection must not be used from several
    // threads at once.
    std::unique_ptr<SessionBus> bus = SessionBus::Connect();
    sd_bus_slot* chooser = nullptr;
    sd_bus_slot* request = nullptr;
    // Static because sd-bus keeps a pointer to the table for as long as the slot lives.
    static const sd_bus_vtable kChooser[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", OnVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", OnOpenFile, 0), SD_BUS_VTABLE_END};
    static const sd_bus_vtable kRequest[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Close", "", "", OnClose, 0), SD_BUS_VTABLE_END};
    // The name is requested last, so it appears on the bus only once the objects can answer. The
    // request object is a fallback for its whole path prefix, since the full path depends on the
    // caller and its token.
    const bool ok =
        bus &&
        sd_bus_add_object_vtable(bus->raw(), &chooser, kFakePortalPath,
                                 "org.freedesktop.portal.FileChooser", kChooser, this) >= 0 &&
        sd_bus_add_fallback_vtable(bus->raw(), &request, "/org/freedesktop/portal/desktop/request",
                                   "org.freedesktop.portal.Request", kRequest, nullptr,
                                   this) >= 0 &&
        sd_bus_request_name(bus->raw(), kFakePortalName, 0) >= 0;
    ready->set_value(ok);
    // Drains pending work before sleeping; the wait is capped at 50 ms so that Stop is noticed on
    // an idle bus.
    while (ok && !stop_.load()) {
      if (sd_bus_process(bus->raw(), nullptr) > 0) continue;
      sd_bus_wait(bus->raw(), 50'000);
    }
    sd_bus_slot_unref(request);
    sd_bus_slot_unref(chooser);
  }

  static int OnVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                       void* self, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", static_cast<FakePortal*>(self)->version_);
  }

  static int OnOpenFile(sd_bus_message* call, void* data, sd_bus_error* error) {
    auto* self = static_cast<FakePortal*>(data);
    // Filled without the lock and published whole below, so a waiter never sees a half-read call.
    Seen seen;
    const char* parent = nullptr;
    const char* title = nullptr;
    sd_bus_message_read(call, "ss", &parent, &title);
    seen.parent = parent;
    seen.title = title;
    sd_bus_message_enter_container(call, 'a', "{sv}");
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(call, "s", &key);
      const std::string name = key;
      if (name == "handle_token") {
        const char* token = nullptr;
        sd_bus_message_read(call, "v", "s", &token);
        seen.token = token;
      } else if (name == "directory" || name == "modal") {
        // sd-bus stores a "b" value as an int, so a bool here would be overrun.
        int flag = 0;
        sd_bus_message_read(call, "v", "b", &flag);
        (name == "directory" ? seen.directory : seen.modal) = flag != 0;
      } else if (name == "current_folder") {
        const void* bytes = nullptr;
        size_t size = 0;
        sd_bus_message_enter_container(call, 'v', "ay");
        sd_bus_message_read_array(call, 'y', &bytes, &size);
        seen.currentFolder.assign(static_cast<const char*>(bytes), size);
        sd_bus_message_exit_container(call);
      } else {
        // An unknown option must still be consumed, or leaving its dictionary entry would fail.
        sd_bus_message_skip(call, "v");
      }
      sd_bus_message_exit_container(call);
    }
    // The sender ":1.42" loses its colon and becomes "1_42"; with token "t1" the handle ends in
    // "/request/1_42/t1". A client can work this out beforehand and subscribe before calling,
    // which kAnswerFirst relies on.
    std::string sender = sd_bus_message_get_sender(call) + 1;
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    seen.handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + seen.token;
    seen.calls = 1;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->seen_ = seen;
    }
    self->changed_.notify_all();
    sd_bus* bus = sd_bus_message_get_bus(call);
    const char* path = seen.handle.c_str();
    auto respond = [&](std::uint32_t code) {
      if (code == 0) {
        sd_bus_emit_signal(bus, path, "org.freedesktop.portal.Request", "Response", "ua{sv}", 0, 1,
                           "uris", "as", 1, self->uri_.c_str());
      } else {
        sd_bus_emit_signal(bus, path, "org.freedesktop.portal.Request", "Response", "ua{sv}", code,
                           0);
      }
    };
    switch (self->mode_) {
      case PortalMode::kRefuse:
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "no");
      case PortalMode::kAnswerFirst:
        respond(0);
        return sd_bus_reply_method_return(call, "o", path);
      case PortalMode::kUri:
      case PortalMode::kCancel: {
        // The reply is queued before the signal, the reverse of kAnswerFirst; its result is kept
        // as the handler's return value.
        const int r = sd_bus_reply_method_return(call, "o", path);
        respond(self->mode_ == PortalMode::kUri ? 0 : 1);
        return r;
      }
      case PortalMode::kHold:
        return sd_bus_reply_method_return(call, "o", path);
    }
    return 0;
  }

  static int OnClose(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<FakePortal*>(data);
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      // Compares text, as handle is a std::string; a Close on any other request path leaves closed
      // false.
      self->seen_.closed = sd_bus_message_get_path(call) == self->seen_.handle;
    }
    self->changed_.notify_all();
    return sd_bus_reply_method_return(call, "");
  }

 public:
  bool WaitForClose() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [this] { return seen_.closed; });
  }

 private:
  const PortalMode mode_;
  const std::string uri_;
  const std::uint32_t version_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  Seen seen_;
};

}  // namespace platform_testing
