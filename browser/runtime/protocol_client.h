#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <json/json.h>

#include "browser/runtime/message_framer.h"

namespace cef_runtime {

// The answer to one DevTools command: ok with its result, or the peer's error text (also
// "disconnected" when the pipe ended before the answer came).
struct CommandResult {
  bool ok = false;
  Json::Value result;
  std::string error;
};

using CommandCallback = std::function<void(const CommandResult&)>;
using EventHandler = std::function<void(const std::string& session_id, const std::string& method,
                                        const Json::Value& params)>;

// The runtime thread and the DevTools connection it serves. All protocol I/O happens on that one
// thread: it polls the pipe and its own task queue, matches replies to commands by id and hands
// events, by session, to the event handler. It works over any pair of file descriptors, so a
// scripted peer can stand in for Chromium.
//
// A plain thread rather than a base::FrameworkThread: its loop waits in poll() on the pipe and its
// own wake descriptor together, which a framework loop cannot, and it is a private thread of the
// browser runtime that no other code posts to by thread id.
//
// The client may be destroyed on any thread, its own included (a task that drops the last
// reference to what holds it): the runtime thread keeps the client's state alive until its loop
// has ended.
class ProtocolClient {
 public:
  static constexpr std::size_t kDefaultMaxMessageBytes = 64u << 20;

  explicit ProtocolClient(std::size_t max_message_bytes = kDefaultMaxMessageBytes);
  ~ProtocolClient();
  ProtocolClient(const ProtocolClient&) = delete;
  ProtocolClient& operator=(const ProtocolClient&) = delete;

  // Starts the runtime thread (no connection yet). False when it cannot be started.
  bool Start();
  // Ends the runtime thread after the tasks already queued; pending command callbacks are
  // dropped without being called. Safe to call more than once and from any thread; on the
  // runtime thread itself it only asks the loop to end, and the destructor waits.
  void Stop();

  // Any thread. False once the thread is stopping or was never started.
  bool PostTask(std::function<void()> task);
  // Any thread; the delay is measured from the call.
  bool PostDelayedTask(std::chrono::milliseconds delay, std::function<void()> task);
  bool IsOnRuntimeThread() const;

  // Runtime thread only from here on.

  // Takes ownership of the two descriptors (read replies, write commands).
  void Attach(int read_fd, int write_fd);
  bool connected() const;
  // Sends a command; the callback runs on the runtime thread once the reply (or the end of the
  // connection) is known. Returns the command id, or -1 when there is no connection (the
  // callback then runs at once with "disconnected").
  int SendCommand(const std::string& method, Json::Value params, const std::string& session_id,
                  CommandCallback callback);
  void SetEventHandler(EventHandler handler);
  // Called once per connection, on the runtime thread, when the peer closes the pipe, it fails or
  // Disconnect ends it: before the callbacks of its commands still waiting run with
  // "disconnected".
  void SetDisconnectHandler(std::function<void()> handler);
  // Closes the connection from our side (pending commands fail with "disconnected").
  void Disconnect();
  std::size_t pending_count() const;

 private:
  // The connection and the queues. The runtime thread holds its own reference, so when the last
  // owner lets the client go on the runtime thread itself (a task dropping the last reference to
  // what holds the client), the loop still finds its state; the thread ends after that task.
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace cef_runtime
