#include "platform/desktop_notifications.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "base/logging.h"
#include "platform/session_bus.h"

namespace platform {

namespace {

constexpr char kServerName[] = "org.freedesktop.Notifications";
constexpr char kServerPath[] = "/org/freedesktop/Notifications";
constexpr char kApplicationName[] = "Quellmarch Launcher";
// Let the server decide how long the notification stays.
constexpr int32_t kDefaultExpiry = -1;

}  // namespace

// One Notify in flight: a doubly linked list, so the object's end can drop every slot.
struct DesktopNotifications::PendingCall {
  DesktopNotifications* owner = nullptr;
  sd_bus_slot* slot = nullptr;
  std::function<void(bool)> done;
  std::string sound_file;
  PendingCall* previous = nullptr;
  PendingCall* next = nullptr;
};

struct DesktopNotifications::Callbacks {
  static int OnNotifyReply(sd_bus_message* reply, void* call, sd_bus_error* error);
  static int OnCapabilities(sd_bus_message* reply, void* self, sd_bus_error* error);
};

DesktopNotifications::DesktopNotifications(SessionBus* bus) : bus_(bus) {
  const int r =
      sd_bus_call_method_async(bus_->raw(), &capabilities_slot_, kServerName, kServerPath,
                               kServerName, "GetCapabilities", Callbacks::OnCapabilities, this, "");
  if (r < 0) QM_LOG(kWarning, "notifications: cannot ask the server: %s", std::strerror(-r));
}

DesktopNotifications::~DesktopNotifications() {
  if (capabilities_slot_) sd_bus_slot_unref(capabilities_slot_);
  while (pending_) {
    PendingCall* call = pending_;
    pending_ = call->next;
    sd_bus_slot_unref(call->slot);
    delete call;
  }
}

void DesktopNotifications::Forget(PendingCall* call) {
  if (call->previous) call->previous->next = call->next;
  if (call->next) call->next->previous = call->previous;
  if (pending_ == call) pending_ = call->next;
  sd_bus_slot_unref(call->slot);
  delete call;
}

int DesktopNotifications::Callbacks::OnCapabilities(sd_bus_message* reply, void* data,
                                                    sd_bus_error*) {
  auto* self = static_cast<DesktopNotifications*>(data);
  self->capabilities_slot_ = sd_bus_slot_unref(self->capabilities_slot_);
  if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
  char** capabilities = nullptr;
  if (sd_bus_message_read_strv(reply, &capabilities) < 0) return 0;
  self->server_plays_sound_ = 0;
  for (char** each = capabilities; each && *each; ++each) {
    if (std::strcmp(*each, "sound") == 0) self->server_plays_sound_ = 1;
    free(*each);
  }
  free(capabilities);
  return 0;
}

void DesktopNotifications::Notify(const std::string& title, const std::string& body,
                                  const std::string& sound_file,
                                  std::function<void(bool accepted)> done) {
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_->raw(), &call, kServerName, kServerPath, kServerName,
                                         "Notify");
  if (r >= 0) {
    r = sd_bus_message_append(call, "susssas", kApplicationName, 0u, "", title.c_str(),
                              body.c_str(), 0);
  }
  if (r >= 0) {
    if (sound_file.empty()) {
      r = sd_bus_message_append(call, "a{sv}", 0);
    } else {
      r = sd_bus_message_append(call, "a{sv}", 1, "sound-file", "s", sound_file.c_str());
    }
  }
  if (r >= 0) r = sd_bus_message_append(call, "i", kDefaultExpiry);
  auto* pending = new PendingCall;
  pending->owner = this;
  pending->done = std::move(done);
  pending->sound_file = sound_file;
  if (r >= 0) {
    r = sd_bus_call_async(bus_->raw(), &pending->slot, call, Callbacks::OnNotifyReply, pending,
                          reply_timeout_us_);
  }
  if (call) sd_bus_message_unref(call);
  if (r < 0) {
    QM_LOG(kWarning, "notifications: cannot send: %s", std::strerror(-r));
    delete pending;
    return;
  }
  pending->next = pending_;
  if (pending_) pending_->previous = pending;
  pending_ = pending;
}

int DesktopNotifications::Callbacks::OnNotifyReply(sd_bus_message* reply, void* data,
                                                   sd_bus_error*) {
  auto* call = static_cast<PendingCall*>(data);
  DesktopNotifications* self = call->owner;
  bool accepted = false;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    QM_LOG(kInfo, "notifications: not shown (%s)", error->name ? error->name : "?");
  } else {
    uint32_t id = 0;
    accepted = sd_bus_message_read(reply, "u", &id) >= 0;
    // Capabilities are asked first, so their answer is in by now.
    if (accepted && !call->sound_file.empty() && self->server_plays_sound_ == 0) {
      QM_LOG(kInfo, "notifications: the server plays no sounds; %s stays silent",
             call->sound_file.c_str());
    }
  }
  std::function<void(bool)> done = std::move(call->done);
  self->Forget(call);
  if (done) done(accepted);
  return 0;
}

}  // namespace platform
