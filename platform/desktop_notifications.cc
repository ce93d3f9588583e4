#include "platform/desktop_notifications.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "platform/session_bus.h"

namespace platform {

namespace {

constexpr char kServerName[] = "org.freedesktop.Notifications";
constexpr char kServerPath[] = "/org/freedesktop/Notifications";
constexpr char kApplicationName[] = "Quellmarch Launcher";
// Let the server decide how long the notification stays.
constexpr int32_t kDefaultExpiry = -1;
constexpr wchar_t kReplacement = 0xFFFD;
// The noncharacters: U+FDD0..U+FDEF, and the last two code points of every plane.
constexpr wchar_t kFirstNoncharacterRun = 0xFDD0;
constexpr wchar_t kLastNoncharacterRun = 0xFDEF;
constexpr wchar_t kPlaneEndMask = 0xFFFE;

}  // namespace

// One Notify in flight: a doubly linked list, so the object's end can drop every slot.
struct DesktopNotifications::PendingCall {
  DesktopNotifications* owner = nullptr;
  sd_bus_slot* slot = nullptr;
  std::function<void(bool)> done;
  std::string title;
  std::string body;
  std::string sound_file;
  // Not on the bus yet: waits for the server's capabilities or for the answer to the one before.
  bool waiting = false;
  // Gave way to newer ones while it waited; answered false, never sent.
  bool superseded = false;
  PendingCall* previous = nullptr;
  PendingCall* next = nullptr;
};

struct DesktopNotifications::Callbacks {
  static int OnNotifyReply(sd_bus_message* reply, void* call, sd_bus_error* error);
  static int OnCapabilities(sd_bus_message* reply, void* self, sd_bus_error* error);
};

DesktopNotifications::DesktopNotifications(SessionBus* bus) : bus_(bus) { AskCapabilities(); }

DesktopNotifications::~DesktopNotifications() {
  if (capabilities_slot_) sd_bus_slot_unref(capabilities_slot_);
  while (pending_) {
    PendingCall* call = pending_;
    pending_ = call->next;
    if (call->slot) sd_bus_slot_unref(call->slot);
    delete call;
  }
}

std::string DesktopNotifications::EscapeMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string DesktopNotifications::ForTheBus(const std::string& text) {
  // The bus refuses a whole message over one noncharacter or malformed byte: those become
  // U+FFFD, the rest stays as written.
  std::wstring wide = Utf8ToWide(text);
  for (wchar_t& c : wide) {
    if ((c >= kFirstNoncharacterRun && c <= kLastNoncharacterRun) ||
        (c & kPlaneEndMask) == kPlaneEndMask) {
      c = kReplacement;
    }
  }
  return WideToUtf8(wide);
}

void DesktopNotifications::AskCapabilities() {
  if (capabilities_slot_) return;
  const int r =
      sd_bus_call_method_async(bus_->raw(), &capabilities_slot_, kServerName, kServerPath,
                               kServerName, "GetCapabilities", Callbacks::OnCapabilities, this, "");
  if (r < 0) LogFailure(std::string("cannot ask the server: ") + std::strerror(-r));
}

void DesktopNotifications::Forget(PendingCall* call) {
  if (call->previous) call->previous->next = call->next;
  if (call->next) call->next->previous = call->previous;
  if (pending_ == call) pending_ = call->next;
  if (call->slot) sd_bus_slot_unref(call->slot);
  delete call;
}

int DesktopNotifications::Callbacks::OnCapabilities(sd_bus_message* reply, void* data,
                                                    sd_bus_error*) {
  auto* self = static_cast<DesktopNotifications*>(data);
  self->capabilities_slot_ = sd_bus_slot_unref(self->capabilities_slot_);
  char** capabilities = nullptr;
  if (!sd_bus_message_is_method_error(reply, nullptr) &&
      sd_bus_message_read_strv(reply, &capabilities) >= 0) {
    self->server_plays_sound_ = 0;
    self->server_reads_markup_ = 0;
    for (char** each = capabilities; each && *each; ++each) {
      if (std::strcmp(*each, "sound") == 0) self->server_plays_sound_ = 1;
      if (std::strcmp(*each, "body-markup") == 0) self->server_reads_markup_ = 1;
      free(*each);
    }
    free(capabilities);
  } else if (!self->asked_for_waiting_ && self->AnyWaiting()) {
    // The ask may have gone out before a server starting beside us took its name, and the calls
    // waiting came after it: asked once more for them, or a server that reads markup would take
    // their text as markup.
    self->asked_for_waiting_ = true;
    self->AskCapabilities();
    if (self->capabilities_slot_) return 0;
  }
  // No answer (no server yet): the notifications waiting go as plain text, and the next one asks
  // again, as a server may have come meanwhile.
  self->asked_for_waiting_ = false;
  self->SendNext();
  return 0;
}

bool DesktopNotifications::AnyWaiting() const {
  for (const PendingCall* call = pending_; call; call = call->next) {
    if (call->waiting) return true;
  }
  return false;
}

bool DesktopNotifications::AnySent() const {
  for (const PendingCall* call = pending_; call; call = call->next) {
    if (!call->waiting) return true;
  }
  return false;
}

void DesktopNotifications::SendNext() {
  if (capabilities_slot_ || AnySent()) return;
  // The list holds the newest first: the last waiting one is the oldest.
  std::vector<std::function<void(bool)>> superseded;
  for (PendingCall* call = pending_; call;) {
    PendingCall* next = call->next;
    if (call->superseded) {
      superseded.push_back(std::move(call->done));
      Forget(call);
    }
    call = next;
  }
  // One that cannot go is forgotten (logged): the next one is tried, or nothing would send it.
  for (;;) {
    PendingCall* oldest = nullptr;
    for (PendingCall* call = pending_; call; call = call->next) {
      if (call->waiting) oldest = call;
    }
    if (!oldest || Send(oldest)) break;
  }
  for (auto& done : superseded) {
    if (done) done(false);
  }
}

void DesktopNotifications::LogFailure(const std::string& what) {
  std::uint64_t held = 0;
  if (!failure_log_.Take(&held)) return;
  if (held) {
    QM_LOG(kWarning, "notifications: %s (%llu more failures before it, not logged)", what.c_str(),
           static_cast<unsigned long long>(held));
  } else {
    QM_LOG(kWarning, "notifications: %s", what.c_str());
  }
}

void DesktopNotifications::Notify(const std::string& title, const std::string& body,
                                  const std::string& sound_file,
                                  std::function<void(bool accepted)> done) {
  auto* pending = new PendingCall;
  pending->owner = this;
  pending->done = std::move(done);
  pending->title = ForTheBus(title);
  pending->body = ForTheBus(body);
  pending->sound_file = ForTheBus(sound_file);
  pending->next = pending_;
  if (pending_) pending_->previous = pending;
  pending_ = pending;
  pending->waiting = true;
  // Beyond the queue's bound the oldest waiting one gives way; its answer comes with the next
  // callback, not inside this call.
  int waiting = 0;
  for (PendingCall* call = pending_; call; call = call->next) {
    if (call->waiting && !call->superseded && ++waiting > kMostWaiting) call->superseded = true;
  }
  if (server_reads_markup_ < 0) AskCapabilities();
  // Otherwise it waits for the capabilities, or for the answer to the notification on its way,
  // whose id it is to replace (nothing else waits then: each answer sends the next).
  if (!capabilities_slot_ && !AnySent()) Send(pending);
}

bool DesktopNotifications::Send(PendingCall* pending) {
  pending->waiting = false;
  const std::string body = server_reads_markup_ == 1 ? EscapeMarkup(pending->body) : pending->body;
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_->raw(), &call, kServerName, kServerPath, kServerName,
                                         "Notify");
  if (r >= 0) {
    r = sd_bus_message_append(call, "susssas", kApplicationName, shown_id_, "",
                              pending->title.c_str(), body.c_str(), 0);
  }
  if (r >= 0) {
    if (pending->sound_file.empty()) {
      r = sd_bus_message_append(call, "a{sv}", 0);
    } else {
      r = sd_bus_message_append(call, "a{sv}", 1, "sound-file", "s", pending->sound_file.c_str());
    }
  }
  if (r >= 0) r = sd_bus_message_append(call, "i", kDefaultExpiry);
  if (r >= 0) {
    r = sd_bus_call_async(bus_->raw(), &pending->slot, call, Callbacks::OnNotifyReply, pending,
                          reply_timeout_us_);
  }
  if (call) sd_bus_message_unref(call);
  if (r < 0) {
    LogFailure(std::string("cannot send: ") + std::strerror(-r));
    Forget(pending);
    return false;
  }
  return true;
}

int DesktopNotifications::Callbacks::OnNotifyReply(sd_bus_message* reply, void* data,
                                                   sd_bus_error*) {
  auto* call = static_cast<PendingCall*>(data);
  DesktopNotifications* self = call->owner;
  bool accepted = false;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    self->LogFailure(std::string("not shown (") + (error->name ? error->name : "?") + ")");
  } else {
    uint32_t id = 0;
    accepted = sd_bus_message_read(reply, "u", &id) >= 0;
    if (accepted) self->shown_id_ = id;
    // Capabilities are asked first, so their answer is in by now.
    if (accepted && !call->sound_file.empty() && self->server_plays_sound_ == 0) {
      QM_LOG(kInfo, "notifications: the server plays no sounds; %s stays silent",
             call->sound_file.c_str());
    }
  }
  std::function<void(bool)> done = std::move(call->done);
  self->Forget(call);
  self->SendNext();
  if (done) done(accepted);
  return 0;
}

}  // namespace platform
