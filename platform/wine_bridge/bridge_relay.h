#pragma once

#include <string>
#include <thread>

#include "base/files/scoped_fd.h"

namespace platform::wine_bridge {

// Serves a running game bridge to one launcher at a time, on the bridge socket: whole lines from
// the launcher go to the bridge's stdin, whole lines from the bridge's stdout to the launcher. A
// new launcher replaces the one before it (a launcher that ended leaves its socket behind only
// until then). A peer of another user is closed unread; an overlong line is dropped and logged.
// When the bridge's output ends (the bridge died or ended) the launcher is disconnected, the
// socket file removed, and nothing is served any more.
//
// Thread: one thread of its own does all the relaying; the public functions are for the thread
// that made the relay.
class BridgeRelay {
 public:
  // |toBridge| is the bridge's stdin, |fromBridge| its stdout.
  BridgeRelay(base::ScopedFd toBridge, base::ScopedFd fromBridge, std::string socketPath);
  // Closes everything, removes the socket file and joins the thread.
  ~BridgeRelay();
  BridgeRelay(const BridgeRelay&) = delete;
  BridgeRelay& operator=(const BridgeRelay&) = delete;

  // Whether the socket is served (false when it could not be made: the bridge then runs unseen).
  bool serving() const { return serving_; }

  // Closes the bridge's stdin, so that it ends; its last lines still reach the launcher.
  void EndBridge();

 private:
  void Run();

  base::ScopedFd toBridge_;
  base::ScopedFd fromBridge_;
  base::ScopedFd listener_;
  std::string socketPath_;
  base::ScopedFd wakeRead_;
  base::ScopedFd wakeWrite_;
  bool serving_ = false;
  std::thread thread_;
};

}  // namespace platform::wine_bridge
