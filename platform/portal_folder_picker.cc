#include "platform/portal_folder_picker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/logging.h"
#include "base/strings/file_uri.h"
#include "platform/session_bus.h"

namespace platform {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kFileChooser[] = "org.freedesktop.portal.FileChooser";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kRequestPathPrefix[] = "/org/freedesktop/portal/desktop/request/";
// "directory" came with version 3 of the interface; an older portal would offer files.
constexpr std::uint32_t kDirectoryVersion = 3;
// Response codes of a Request.
constexpr std::uint32_t kResponseSuccess = 0;
// A portal that is started on demand may take a while; the chooser itself may stay open as long
// as the player likes (its answer is a signal, not a reply).
constexpr std::uint64_t kReplyTimeoutUs = 30'000'000;
// Closing is what a cancel (the launcher exiting) waits for: not long.
constexpr std::uint64_t kCloseTimeoutUs = 2'000'000;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Our unique name as the portal writes it into request paths: ":1.42" -> "1_42".
std::string SenderToken(const std::string& unique_name) {
  std::string token = unique_name.substr(unique_name.empty() || unique_name[0] != ':' ? 0 : 1);
  for (char& c : token) {
    if (c == '.') c = '_';
  }
  return token;
}

// Asks the portal to take the chooser of `handle` away. The reply is awaited (briefly): a
// message sent just before the connection closes may be dropped by the bus with it.
void CloseRequest(sd_bus* bus, const std::string& handle) {
  sd_bus_message* call = nullptr;
  int r =
      sd_bus_message_new_method_call(bus, &call, kPortalName, handle.c_str(), kRequest, "Close");
  MessagePtr close(call);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (r >= 0) r = sd_bus_call(bus, close.get(), kCloseTimeoutUs, &error, nullptr);
  if (r < 0) {
    QM_LOG(kWarning, "folder portal: the request could not be closed: %s",
           error.name ? error.name : std::strerror(-r));
  }
  sd_bus_error_free(&error);
}

}  // namespace

// One Run's connection and its waits.
class PortalFolderPicker::Session {
 public:
  Session(std::unique_ptr<SessionBus> bus, const std::atomic<bool>& cancelled, int cancel_fd)
      : bus_(std::move(bus)), cancelled_(cancelled), cancel_fd_(cancel_fd) {}

  // Calls `call` and waits for its reply; null (logged) on error, timeout, cancel or a dead bus.
  MessagePtr Call(sd_bus_message* call, const char* what) {
    struct Pending {
      MessagePtr reply;
      bool done = false;
    } pending;
    sd_bus_slot* raw_slot = nullptr;
    int r = sd_bus_call_async(
        bus_->raw(), &raw_slot, call,
        [](sd_bus_message* reply, void* data, sd_bus_error*) {
          auto* p = static_cast<Pending*>(data);
          p->reply.reset(sd_bus_message_ref(reply));
          p->done = true;
          return 0;
        },
        &pending, kReplyTimeoutUs);
    if (r < 0) {
      QM_LOG(kWarning, "folder portal: %s could not be sent: %s", what, std::strerror(-r));
      return nullptr;
    }
    SlotPtr slot(raw_slot);
    if (!WaitUntil([&] { return pending.done; })) return nullptr;
    if (const sd_bus_error* error = sd_bus_message_get_error(pending.reply.get())) {
      QM_LOG(kInfo, "folder portal: %s refused: %s", what, error->name ? error->name : "?");
      return nullptr;
    }
    return std::move(pending.reply);
  }

  // Serves the bus until `done` holds; false when cancelled or the bus closed first.
  bool WaitUntil(const std::function<bool()>& done) {
    for (;;) {
      while (bus_->Process()) {
        if (done()) return true;
      }
      if (done()) return true;
      if (cancelled_.load()) return false;
      if (!bus_->IsOpen()) {
        QM_LOG(kWarning, "folder portal: the session bus closed");
        return false;
      }
      pollfd fds[2] = {{bus_->WatchedDescriptor(), bus_->WatchedEvents(), 0},
                       {cancel_fd_, POLLIN, 0}};
      if (poll(fds, 2, bus_->WatchedTimeoutMs()) < 0 && errno != EINTR) return false;
    }
  }

  SessionBus* bus() { return bus_.get(); }

 private:
  std::unique_ptr<SessionBus> bus_;
  const std::atomic<bool>& cancelled_;
  int cancel_fd_;
};

PortalFolderPicker::PortalFolderPicker() : cancel_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortalFolderPicker::~PortalFolderPicker() {
  if (cancel_fd_ >= 0) close(cancel_fd_);
}

void PortalFolderPicker::Cancel() {
  cancelled_.store(true);
  if (cancel_fd_ >= 0) {
    const std::uint64_t one = 1;
    // The counter only has to become non-zero; a full counter is readable already.
    [[maybe_unused]] const ssize_t written = write(cancel_fd_, &one, sizeof one);
  }
}

PortalFolderPicker::Result PortalFolderPicker::Run(const std::string& title,
                                                   const std::string& currentFolder,
                                                   WindowHandle parent) {
  Result result;
  if (cancelled_.load()) {
    result.outcome = Outcome::kCancelled;
    return result;
  }
  if (cancel_fd_ < 0) return result;
  std::unique_ptr<SessionBus> bus = SessionBus::Connect();
  if (!bus) return result;
  Session session(std::move(bus), cancelled_, cancel_fd_);
  sd_bus* raw = session.bus()->raw();
  auto cancelled = [&] {
    result.outcome = Outcome::kCancelled;
    return result;
  };

  // The interface's version; a bus without the portal answers with an error.
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(raw, &call, kPortalName, kPortalPath,
                                         "org.freedesktop.DBus.Properties", "Get");
  MessagePtr get(call);
  if (r >= 0) r = sd_bus_message_append(get.get(), "ss", kFileChooser, "version");
  if (r < 0) return result;
  MessagePtr reply = session.Call(get.get(), "the version query");
  if (cancelled_.load()) return cancelled();
  std::uint32_t version = 0;
  if (!reply || sd_bus_message_read(reply.get(), "v", "u", &version) < 0) return result;
  if (version < kDirectoryVersion) {
    QM_LOG(kInfo, "folder portal: FileChooser version %u has no directory mode", version);
    return result;
  }

  // The request's object path is known before the call: subscribe first, so an answer sent at
  // once is not lost.
  static std::atomic<unsigned> next_token{0};
  const std::string token = "quellmarch" + std::to_string(next_token.fetch_add(1));
  std::string handle = kRequestPathPrefix + SenderToken(session.bus()->UniqueName()) + "/" + token;
  struct Answer {
    std::string handle;
    bool received = false;
    std::uint32_t response = 2;
    std::vector<std::string> uris;
  } answer;
  auto on_response = [](sd_bus_message* message, void* data, sd_bus_error*) {
    auto* a = static_cast<Answer*>(data);
    const char* path = sd_bus_message_get_path(message);
    if (!path || a->handle != path || a->received) return 0;
    a->received = true;
    if (sd_bus_message_read(message, "u", &a->response) < 0) return 0;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(message, "s", &key) < 0) break;
      if (key && std::strcmp(key, "uris") == 0 &&
          sd_bus_message_enter_container(message, 'v', "as") > 0) {
        char** uris = nullptr;
        if (sd_bus_message_read_strv(message, &uris) >= 0 && uris) {
          for (char** uri = uris; *uri; ++uri) {
            a->uris.emplace_back(*uri);
            free(*uri);
          }
          free(uris);
        }
        sd_bus_message_exit_container(message);
      } else if (sd_bus_message_skip(message, "v") < 0) {
        break;
      }
      sd_bus_message_exit_container(message);
    }
    return 0;
  };
  answer.handle = handle;
  sd_bus_slot* match_slot = nullptr;
  r = sd_bus_match_signal_async(raw, &match_slot, nullptr, handle.c_str(), kRequest, "Response",
                                on_response, nullptr, &answer);
  if (r < 0) return result;
  SlotPtr match(match_slot);

  char parent_id[32] = "";
  if (parent) std::snprintf(parent_id, sizeof parent_id, "x11:%lx", parent);
  r = sd_bus_message_new_method_call(raw, &call, kPortalName, kPortalPath, kFileChooser,
                                     "OpenFile");
  MessagePtr open(call);
  if (r >= 0) r = sd_bus_message_append(open.get(), "ss", parent_id, title.c_str());
  if (r >= 0) r = sd_bus_message_open_container(open.get(), 'a', "{sv}");
  if (r >= 0) {
    r = sd_bus_message_append(open.get(), "{sv}{sv}{sv}", "handle_token", "s", token.c_str(),
                              "modal", "b", 1, "directory", "b", 1);
  }
  if (r >= 0 && !currentFolder.empty()) {
    // A byte string with its terminating NUL, as the portal wants paths.
    r = sd_bus_message_open_container(open.get(), 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(open.get(), "s", "current_folder");
    if (r >= 0) r = sd_bus_message_open_container(open.get(), 'v', "ay");
    if (r >= 0) {
      r = sd_bus_message_append_array(open.get(), 'y', currentFolder.c_str(),
                                      currentFolder.size() + 1);
    }
    if (r >= 0) r = sd_bus_message_close_container(open.get());
    if (r >= 0) r = sd_bus_message_close_container(open.get());
  }
  if (r >= 0) r = sd_bus_message_close_container(open.get());
  if (r < 0) return result;
  reply = session.Call(open.get(), "OpenFile");
  if (cancelled_.load()) {
    // The request may exist already: a reply still on its way names it at the expected path.
    CloseRequest(raw, handle);
    return cancelled();
  }
  if (!reply) return result;
  const char* returned = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &returned) < 0 || !returned) return result;
  SlotPtr other_match;
  if (handle != returned) {
    // An older portal picks its own path; the answer may then only come there.
    handle = returned;
    answer.handle = handle;
    r = sd_bus_match_signal_async(raw, &match_slot, nullptr, handle.c_str(), kRequest, "Response",
                                  on_response, nullptr, &answer);
    if (r >= 0) other_match.reset(match_slot);
  }

  if (!session.WaitUntil([&] { return answer.received; })) {
    if (cancelled_.load()) {
      // Closing the request takes the chooser off the screen.
      CloseRequest(raw, handle);
    }
    return cancelled();
  }
  if (answer.response != kResponseSuccess) {
    QM_LOG(kInfo, "folder portal: no folder chosen (response %u)", answer.response);
    return cancelled();
  }
  if (answer.uris.empty() || !FileUriToPath(answer.uris.front(), &result.path)) {
    QM_LOG(kWarning, "folder portal: the answer is no local folder: %s",
           answer.uris.empty() ? "(none)" : answer.uris.front().c_str());
    result.path.clear();
    return cancelled();
  }
  result.outcome = Outcome::kPicked;
  return result;
}

}  // namespace platform
