#pragma once

#include <atomic>
#include <string>

#include "platform/window_types.h"

namespace platform {

// The desktop portal's folder chooser: org.freedesktop.portal.FileChooser.OpenFile in directory
// mode (interface version 3 or later) on the session bus, over a connection of its own. The
// portal answers through the Response signal of the Request object the call names; the
// subscription is made before the call, so an answer that comes at once is not missed.
//
//   Run: connect -> version >= 3? -> subscribe to Response -> OpenFile -> wait -> answer
//            \ no bus, no portal, old portal, refused call: kUnavailable (ask another picker)
//   Cancel (any thread): the wait ends, the request is closed (Request.Close), kCancelled.
//
// Run blocks, so it runs on a thread of its own, never the UI thread; Cancel may come from any
// thread at any time, also before Run.
class PortalFolderPicker {
 public:
  enum class Outcome {
    kPicked,       // `path` is the local folder the player chose
    kCancelled,    // the player or Cancel ended it, or the answer named no local path
    kUnavailable,  // no portal to ask: another picker may be tried
  };
  struct Result {
    Outcome outcome = Outcome::kUnavailable;
    std::string path;
  };

  PortalFolderPicker();
  ~PortalFolderPicker();
  PortalFolderPicker(const PortalFolderPicker&) = delete;
  PortalFolderPicker& operator=(const PortalFolderPicker&) = delete;

  // Shows the chooser titled `title` (UTF-8), opened at `currentFolder` where the portal honours
  // it, as a modal dialog of `parent` (0: none), and waits for its answer. Only a "file:" URI
  // counts; it is percent-decoded. One Run at a time.
  Result Run(const std::string& title, const std::string& currentFolder, WindowHandle parent);
  void Cancel();

 private:
  class Session;

  std::atomic<bool> cancelled_{false};
  int cancel_fd_ = -1;  // an eventfd: becomes readable on Cancel
};

}  // namespace platform
