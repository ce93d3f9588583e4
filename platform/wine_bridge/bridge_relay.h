#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "base/files/scoped_fd.h"

namespace platform::wine_bridge {

// How often the relay pings a bridge that has said hello, and how long it waits for the pong.
struct RelayTiming {
  std::chrono::milliseconds pingEvery{2000};
  std::chrono::milliseconds pongWait{5000};
};

// Serves the game bridge to one launcher at a time, on the bridge socket: whole lines from the
// launcher go to the bridge's stdin, whole lines from the bridge's stdout to the launcher. A new
// launcher replaces the one before it. A peer of another user is closed unread.
//
// Nothing here waits on a peer: every descriptor is non-blocking and each direction has a
// bounded queue of its own. The bridge's output is always read, whatever the launcher does: a
// launcher that does not read loses the lines beyond its queue (the bridge never stalls in a
// write, so it always reads its input again). A launcher that writes faster than the bridge reads
// is not read from until the bridge's queue has room. Lines from the launcher are checked before
// they go on: what is not a command is answered by the relay itself (with the command's own ID
// when it has one) and never reaches the bridge; a peer that sends many such lines is no launcher
// and is disconnected. Refusals are logged within a budget.
//
// The bridge is pinged (RelayTiming) once it has said hello; one that leaves a ping unanswered
// too long is silent(): the guard ends it and starts another. The socket is
// served only while a bridge is attached and its output has not ended; then the launcher is
// disconnected and the socket file removed until the next Attach.
//
// Thread: one thread of its own does all the relaying; the public functions may be called from
// any one other thread.
class BridgeRelay {
 public:
  explicit BridgeRelay(std::string socketPath, RelayTiming timing = RelayTiming{});
  // Closes everything, removes the socket file and joins the thread.
  ~BridgeRelay();
  BridgeRelay(const BridgeRelay&) = delete;
  BridgeRelay& operator=(const BridgeRelay&) = delete;

  // Whether the relay runs (false when its thread or wake pipe could not be made: a bridge then
  // runs unseen).
  bool running() const { return thread_.joinable(); }

  // A bridge just started: |toBridge| is its stdin, |fromBridge| its stdout. Replaces any bridge
  // attached before (its pipes closed) and serves the socket.
  void Attach(base::ScopedFd toBridge, base::ScopedFd fromBridge);
  // Closes the bridge's stdin, so that it ends; its last lines still reach the launcher.
  void EndBridge();
  // The bridge's process has ended: its pipes are closed and the socket is no longer served,
  // even when a child of the bridge still holds its output open.
  void Detach();

  // Whether the bridge attached last said hello (it runs and reads), and whether it has since
  // left a ping unanswered for too long. Both are reset by Attach.
  bool answered() const { return answered_.load(); }
  bool silent() const { return silent_.load(); }
  // Whether the bridge attached last is gone: its output ended or it was detached.
  bool ended() const { return ended_.load(); }

 private:
  struct Commands {
    bool attach = false;
    base::ScopedFd toBridge;
    base::ScopedFd fromBridge;
    bool endBridge = false;
    bool detach = false;
    bool stop = false;
  };
  void Wake();
  void Run();

  const std::string socketPath_;
  const RelayTiming timing_;
  base::ScopedFd wakeRead_;
  base::ScopedFd wakeWrite_;
  std::atomic<bool> answered_{false};
  std::atomic<bool> silent_{false};
  std::atomic<bool> ended_{true};
  std::mutex lock_;
  Commands commands_;  // guarded by lock_
  std::thread thread_;
};

}  // namespace platform::wine_bridge
