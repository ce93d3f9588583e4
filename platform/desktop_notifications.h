#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/wine_bridge/log_budget.h"

struct sd_bus_slot;

namespace platform {

class SessionBus;

// Desktop notifications (org.freedesktop.Notifications) on the session bus. The server shows
// them and plays their sound: a sound file goes to it as the "sound-file" hint, and where the
// server says it plays no sounds (its capabilities lack "sound") the file is only logged as
// unplayed. Where the server reads the body as markup (its capabilities hold "body-markup"), the
// body's "&", "<" and ">" go as entities, so the text shows as written. What the bus refuses in a
// text (a noncharacter, a malformed byte) goes as U+FFFD. A notification waits for
// the server's capabilities (asked again when no server had answered them) before it goes.
// Nothing here waits: the answer comes back through the callback.
//
// One notification at a time, as a tray icon shows one balloon at a time: each replaces the one
// shown before it (that one's id as replaces_id). So that a burst neither piles up on the screen
// nor in a server that falls behind, at most one Notify is on its way; what is asked meanwhile
// waits its turn, in order, at most kMostWaiting of them (beyond that the oldest waiting one is
// answered false, never shown). Failures are logged within a budget.
//
// UI thread, like the bus (which must outlive it).
class DesktopNotifications {
 public:
  explicit DesktopNotifications(SessionBus* bus);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // |done| gets true when the server accepted the notification, false when there is no server,
  // it refused or it did not answer in time. It runs later, never inside this call, and not at
  // all once this object is gone or when the request could not even be sent (logged).
  void Notify(const std::string& title, const std::string& body, const std::string& sound_file,
              std::function<void(bool accepted)> done);

  // How long a server may take to answer.
  static constexpr std::uint64_t kReplyTimeoutUs = 3000000;
  // How many notifications may wait for the one on its way.
  static constexpr int kMostWaiting = 16;
  void set_reply_timeout_us(std::uint64_t timeout) { reply_timeout_us_ = timeout; }

  // |text| with "&", "<" and ">" as entities.
  static std::string EscapeMarkup(const std::string& text);
  // |text| as the bus takes it: malformed bytes and noncharacters (U+FDD0..U+FDEF, U+nFFFE,
  // U+nFFFF), which the bus refuses, become U+FFFD.
  static std::string ForTheBus(const std::string& text);

 private:
  struct PendingCall;
  // The bus callbacks (defined beside the implementation, with access to the members).
  struct Callbacks;
  void Forget(PendingCall* call);
  void AskCapabilities();
  // Sends |call|'s notification; false (logged, the call forgotten) when it could not go.
  bool Send(PendingCall* call);
  // Sends the oldest waiting notification unless the capabilities or another notification are
  // still on their way, and answers those that gave way. From the bus callbacks only (the
  // answers must not run inside Notify).
  void SendNext();
  bool AnyWaiting() const;
  bool AnySent() const;
  void LogFailure(const std::string& what);

  SessionBus* bus_;
  sd_bus_slot* capabilities_slot_ = nullptr;
  // -1 unknown yet, 0 no, 1 yes.
  int server_plays_sound_ = -1;
  int server_reads_markup_ = -1;
  // The capabilities were asked again for calls waiting on an ask that failed.
  bool asked_for_waiting_ = false;
  PendingCall* pending_ = nullptr;
  std::uint64_t reply_timeout_us_ = kReplyTimeoutUs;
  // The server's id of the notification shown last, which the next one replaces; 0 for none.
  std::uint32_t shown_id_ = 0;
  static constexpr int kFailuresLogged = 5;  // per period
  static constexpr std::chrono::seconds kFailureLogPeriod{10};
  wine_bridge::LogBudget failure_log_{kFailuresLogged, kFailureLogPeriod};
};

}  // namespace platform
