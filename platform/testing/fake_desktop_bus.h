#pragma once

// Test-only: a second session-bus connection playing the desktop for the tray and notification
// tests: a StatusNotifierWatcher and a notification server, each switched on by the test and
// recording what they are asked.

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/session_bus.h"

namespace platform_testing {

using platform::SessionBus;

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kNotifications[] = "org.freedesktop.Notifications";

class Desktop {
 public:
  explicit Desktop(std::unique_ptr<SessionBus> bus) : bus_(std::move(bus)) {
    // Counts registrations as they arrive, also those to a watcher object not there yet.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_filter(bus_->raw(), &slot, OnIncoming, this) >= 0) slots_.push_back(slot);
  }
  ~Desktop() {
    for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
  }

  SessionBus* bus() { return bus_.get(); }

  // |answer| false: the watcher takes the call and never answers (a stalled watcher).
  void StartWatcher(bool answer = true) {
    ExportWatcher(answer);
    TakeWatcherName();
  }
  // The two halves, for a watcher that takes its name before it puts up its object.
  void ExportWatcher(bool answer = true) {
    watcher_answers_ = answer;
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", OnRegister, 0),
        SD_BUS_VTABLE_END};
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_add_object_vtable(bus_->raw(), &slot, "/StatusNotifierWatcher", kWatcher,
                                       kVtable, this),
              0);
    slots_.push_back(slot);
  }
  void TakeWatcherName() {
    ASSERT_GE(sd_bus_request_name_async(bus_->raw(), nullptr, kWatcher, 0, nullptr, nullptr), 0);
  }
  void StopWatcher() {
    ASSERT_GE(sd_bus_release_name_async(bus_->raw(), nullptr, kWatcher, nullptr, nullptr), 0);
  }

  // |mode|: "ok" accepts, "error" refuses, "stall" never answers. |sound| adds "sound" to the
  // capabilities, |markup| "body-markup".
  void StartNotificationServer(const std::string& mode, bool sound, bool markup = false) {
    server_mode_ = mode;
    server_sound_ = sound;
    server_markup_ = markup;
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, 0),
        SD_BUS_METHOD("GetCapabilities", "", "as", OnCapabilities, 0), SD_BUS_VTABLE_END};
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_add_object_vtable(bus_->raw(), &slot, "/org/freedesktop/Notifications",
                                       kNotifications, kVtable, this),
              0);
    slots_.push_back(slot);
    ASSERT_GE(sd_bus_request_name_async(bus_->raw(), nullptr, kNotifications, 0, nullptr, nullptr),
              0);
  }

  // Calls a method of a registered item as a host would, not waiting for the answer.
  void CallItem(const std::string& service, const char* path, const char* interface,
                const char* member, const char* types, ...) {
    sd_bus_message* call = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(bus_->raw(), &call, service.c_str(), path, interface,
                                             member),
              0);
    va_list args;
    va_start(args, types);
    const int r = sd_bus_message_appendv(call, types, args);
    va_end(args);
    ASSERT_GE(r, 0);
    ASSERT_GE(sd_bus_call_async(bus_->raw(), nullptr, call, nullptr, nullptr, 0), 0);
    sd_bus_message_unref(call);
  }

  std::vector<std::string> registered;
  // Registration calls that arrived, answered or not.
  int register_calls = 0;
  std::vector<std::map<std::string, std::string>> notifications;

 private:
  static int OnIncoming(sd_bus_message* m, void* data, sd_bus_error*) {
    if (sd_bus_message_is_method_call(m, kWatcher, "RegisterStatusNotifierItem") > 0) {
      ++static_cast<Desktop*>(data)->register_calls;
    }
    return 0;
  }
  static int OnRegister(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Desktop*>(data);
    const char* service = nullptr;
    if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
    self->registered.push_back(service);
    if (!self->watcher_answers_) return 1;  // taken, never answered
    return sd_bus_reply_method_return(m, "");
  }
  static int OnCapabilities(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Desktop*>(data);
    const char* sound = self->server_sound_ ? "sound" : "body";
    const char* markup = self->server_markup_ ? "body-markup" : "body";
    return sd_bus_reply_method_return(m, "as", 3, "body", sound, markup);
  }
  static int OnNotify(sd_bus_message* m, void* data, sd_bus_error* error) {
    auto* self = static_cast<Desktop*>(data);
    const char* app = nullptr;
    uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) {
      return -EINVAL;
    }
    // As a server does: a notification that replaces one it shows keeps that one's id.
    const std::uint32_t id =
        replaces != 0 && replaces <= self->last_id_ ? replaces : ++self->last_id_;
    std::map<std::string, std::string> record = {{"app", app},
                                                 {"summary", summary},
                                                 {"body", body},
                                                 {"replaces", std::to_string(replaces)},
                                                 {"id", std::to_string(id)}};
    sd_bus_message_skip(m, "as");
    if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
      while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* value = nullptr;
        sd_bus_message_read(m, "s", &key);
        if (sd_bus_message_read(m, "v", "s", &value) >= 0 && key && value) record[key] = value;
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
    }
    self->notifications.push_back(record);
    if (self->server_mode_ == "stall") return 1;
    if (self->server_mode_ == "error") {
      return sd_bus_error_set(error, "org.freedesktop.Notifications.Error", "refused");
    }
    return sd_bus_reply_method_return(m, "u", id);
  }

  std::unique_ptr<SessionBus> bus_;
  std::vector<sd_bus_slot*> slots_;
  bool watcher_answers_ = true;
  std::string server_mode_;
  bool server_sound_ = false;
  bool server_markup_ = false;
  std::uint32_t last_id_ = 0;
};

}  // namespace platform_testing
