/*
 * Runs one thread that speaks JSON messages over a pair of descriptors and answers callers through
 * callbacks. Other threads reach it through a mutex-guarded task queue and an eventfd that wakes
 * its poll loop; the connection, timers and waiting commands belong to that thread and take no
 * lock. A command is given an id, queued as bytes and remembered until a reply with the same id
 * arrives, while incoming bytes are framed, parsed and passed on as a reply or an event. The
 * handle must end the loop explicitly, because the thread shares ownership of the state it runs
 * on.
 */
#include "browser/runtime/protocol_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "browser/runtime/runtime_log.h"

namespace cef_runtime {
namespace {

// QM_DEVTOOLS_TRACE=1 logs every message both ways (shortened); for diagnosing a browser.
bool TraceEnabled() {
  // The environment is read once, at the first call, and only the first character counts: "1" and
  // "10" turn tracing on, "true" does not.
  static const bool enabled = [] {
    const char* value = std::getenv("QM_DEVTOOLS_TRACE");
    return value && *value == '1';
  }();
  return enabled;
}

void Trace(const char* direction, const std::string& text) {
  if (!TraceEnabled()) return;
  // Times count from the first traced message, not from process start.
  static const auto start = std::chrono::steady_clock::now();
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  RuntimeLog("%6lld ms %s %.300s", ms, direction, text.c_str());
}

}  // namespace

// Today's whole client: the handle only forwards to it.
class ProtocolClient::Core {
 public:
  explicit Core(std::size_t max_message_bytes);
  ~Core();

  bool Start(const std::shared_ptr<Core>& self);
  void Stop();
  // The owner lets go: waits for the thread, or, on the runtime thread itself, lets it end on its
  // own (it holds this core until then).
  void Release();
  bool PostTask(std::function<void()> task);
  bool PostDelayedTask(std::chrono::milliseconds delay, std::function<void()> task);
  bool IsOnRuntimeThread() const;

  void Attach(int read_fd, int write_fd);
  bool connected() const { return read_fd_ >= 0; }
  int SendCommand(const std::string& method, Json::Value params, const std::string& session_id,
                  CommandCallback callback);
  void SetEventHandler(EventHandler handler) { event_handler_ = std::move(handler); }
  void SetDisconnectHandler(std::function<void()> handler) {
    disconnect_handler_ = std::move(handler);
  }
  void Disconnect();
  std::size_t pending_count() const { return pending_.size(); }

 private:
  void Run();
  void RunDueTimers();
  int NextTimeoutMs() const;
  void ReadAvailable();
  void FlushWrites();
  void HandleMessage(const std::string& text);
  void FailPending(std::map<int, CommandCallback>& failed);

  std::size_t max_message_bytes_;
  MessageFramer framer_;
  std::thread thread_;
  // Atomic because other threads compare against it. Until Run stores its own id this holds the
  // default id, which matches no running thread.
  std::atomic<std::thread::id> thread_id_{};
  // Stays open from Start until the destructor, so posters can write to it after letting go of the
  // mutex.
  int wake_fd_ = -1;

  // Guards the queue and the two flags below. Tasks are run without it, so a task may post further
  // tasks.
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  // Neither flag is ever reset: a stopped core cannot be started again, and Start then returns
  // false.
  bool stopping_ = false;
  bool started_ = false;

  // Runtime-thread state.
  using Clock = std::chrono::steady_clock;
  // A multimap, since two timers may fall due at the same instant; those run in the order they
  // were added.
  std::multimap<Clock::time_point, std::function<void()>> timers_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  // Messages not yet accepted by the pipe, each ended by a NUL. The front may be the tail of a
  // message already partly written.
  std::string outgoing_;
  int next_id_ = 1;
  // Commands sent without a callback are kept here too, so that their replies are recognised; they
  // count in pending_count.
  std::map<int, CommandCallback> pending_;
  EventHandler event_handler_;
  std::function<void()> disconnect_handler_;
  Json::CharReaderBuilder reader_builder_;
  Json::StreamWriterBuilder writer_builder_;
};

ProtocolClient::ProtocolClient(std::size_t max_message_bytes)
    : core_(std::make_shared<Core>(max_message_bytes)) {}

// Dropping core_ alone would not end the loop, because the running thread holds a reference as
// well.
ProtocolClient::~ProtocolClient() { core_->Release(); }

bool ProtocolClient::Start() { return core_->Start(core_); }
void ProtocolClient::Stop() { core_->Stop(); }
bool ProtocolClient::PostTask(std::function<void()> task) {
  return core_->PostTask(std::move(task));
}
bool ProtocolClient::PostDelayedTask(std::chrono::milliseconds delay, std::function<void()> task) {
  return core_->PostDelayedTask(delay, std::move(task));
}
bool ProtocolClient::IsOnRuntimeThread() const { return core_->IsOnRuntimeThread(); }
void ProtocolClient::Attach(int read_fd, int write_fd) { core_->Attach(read_fd, write_fd); }
bool ProtocolClient::connected() const { return core_->connected(); }
int ProtocolClient::SendCommand(const std::string& method, Json::Value params,
                                const std::string& session_id, CommandCallback callback) {
  return core_->SendCommand(method, std::move(params), session_id, std::move(callback));
}
void ProtocolClient::SetEventHandler(EventHandler handler) {
  core_->SetEventHandler(std::move(handler));
}
void ProtocolClient::SetDisconnectHandler(std::function<void()> handler) {
  core_->SetDisconnectHandler(std::move(handler));
}
void ProtocolClient::Disconnect() { core_->Disconnect(); }
std::size_t ProtocolClient::pending_count() const { return core_->pending_count(); }

ProtocolClient::Core::Core(std::size_t max_message_bytes)
    : max_message_bytes_(max_message_bytes), framer_(max_message_bytes) {
  writer_builder_["indentation"] = "";
  writer_builder_["emitUTF8"] = true;
  reader_builder_["collectComments"] = false;
}

// The descriptors are closed only after the loop is over, since the loop polls them.
ProtocolClient::Core::~Core() {
  Stop();
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool ProtocolClient::Core::Start(const std::shared_ptr<Core>& self) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return !stopping_;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // started_ is still false here, so a later Start may try again, and meanwhile PostTask refuses
  // tasks and Stop does nothing.
  if (wake_fd_ < 0) return false;
  started_ = true;
  // The lambda's copy of self keeps the core alive until Run returns, even if the handle has gone
  // by then.
  thread_ = std::thread([self] { self->Run(); });
  return true;
}

void ProtocolClient::Core::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    stopping_ = true;
  }
  // An eventfd takes an 8-byte value and adds it to its counter. The counter keeps the wake-up
  // even if the loop is not in poll yet.
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  // On the runtime thread the loop ends after the current task; the owner's release waits.
  if (thread_.joinable() && !IsOnRuntimeThread()) thread_.join();
}

void ProtocolClient::Core::Release() {
  Stop();
  // Only possible on the runtime thread: the thread's own reference keeps this core alive until
  // its loop has ended, so nobody needs to wait for it.
  if (thread_.joinable()) thread_.detach();
}

bool ProtocolClient::Core::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  return true;
}

bool ProtocolClient::Core::PostDelayedTask(std::chrono::milliseconds delay,
                                           std::function<void()> task) {
  // Fixed here rather than when the loop takes the task, so time spent in the queue counts towards
  // the delay. Only the runtime thread then touches timers_.
  Clock::time_point due = Clock::now() + delay;
  return PostTask(
      [this, due, task = std::move(task)]() mutable { timers_.emplace(due, std::move(task)); });
}

bool ProtocolClient::Core::IsOnRuntimeThread() const {
  return thread_id_.load() == std::this_thread::get_id();
}

// Ends an earlier connection first, failing its commands, before the new descriptors are stored.
// Both are made non-blocking because the read and write loops run until EAGAIN; a blocking
// descriptor would stall tasks and timers.
void ProtocolClient::Core::Attach(int read_fd, int write_fd) {
  Disconnect();
  read_fd_ = read_fd;
  write_fd_ = write_fd;
  ::fcntl(read_fd_, F_SETFL, ::fcntl(read_fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(write_fd_, F_SETFL, ::fcntl(write_fd_, F_GETFL) | O_NONBLOCK);
  // A fresh framer, so half a message from the previous pipe is not joined to the first one of
  // this pipe.
  framer_ = MessageFramer(max_message_bytes_);
  outgoing_.clear();
}

int ProtocolClient::Core::SendCommand(const std::string& method, Json::Value params,
                                      const std::string& session_id, CommandCallback callback) {
  if (write_fd_ < 0) {
    if (callback) callback(CommandResult{false, Json::Value(), "disconnected"});
    return -1;
  }
  int id = next_id_++;
  if (next_id_ < 1) next_id_ = 1;  // wrapped: ids stay positive
  Json::Value message(Json::objectValue);
  message["id"] = id;
  message["method"] = method;
  // Null params are sent as an empty object.
  message["params"] = params.isNull() ? Json::Value(Json::objectValue) : std::move(params);
  if (!session_id.empty()) message["sessionId"] = session_id;
  std::string text = Json::writeString(writer_builder_, message);
  Trace(">>", text);
  outgoing_ += text;
  // NUL marks the end of a message. The JSON writer escapes control characters, so none occurs
  // inside the text.
  outgoing_.push_back('\0');
  // Must come before the flush: a failed write disconnects at once, and only commands recorded
  // here are told. The callback may therefore run before this method returns.
  pending_[id] = std::move(callback);
  FlushWrites();
  return id;
}

void ProtocolClient::Core::Disconnect() {
  bool was_connected = read_fd_ >= 0;
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
  // Cleared before any handler runs, so a nested Disconnect does not call the disconnect handler
  // again, and a command sent from a callback fails at once instead of using a closed descriptor.
  read_fd_ = write_fd_ = -1;
  outgoing_.clear();
  // The owner hears of the end before the commands of this connection fail: it may take over
  // what their callbacks would otherwise give up (a page being made, to be made again on the
  // next connection).
  std::map<int, CommandCallback> failed;
  // Taken out of the member so that callbacks can add commands for a new connection without
  // disturbing the loop over the failed ones.
  failed.swap(pending_);
  if (was_connected && disconnect_handler_) {
    // A copy, because the handler may replace disconnect_handler_ while it is running.
    auto handler = disconnect_handler_;
    handler();
  }
  FailPending(failed);
}

void ProtocolClient::Core::FailPending(std::map<int, CommandCallback>& failed) {
  for (auto& [id, callback] : failed) {
    if (callback) callback(CommandResult{false, Json::Value(), "disconnected"});
  }
  failed.clear();
}

void ProtocolClient::Core::Run() {
  thread_id_.store(std::this_thread::get_id());
  // A write to a pipe whose reader died must come back as EPIPE, not end the process.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

  for (;;) {
    std::deque<std::function<void()>> batch;
    bool stopping;
    {
      // Queue and flag are read under one lock. PostTask refuses once the flag is set, so a batch
      // taken with stopping true holds every task still accepted.
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(tasks_);
      stopping = stopping_;
    }
    for (auto& task : batch) task();
    // Timers are not run on the way out, even those already due.
    if (stopping) break;
    RunDueTimers();

    // Slot 0 wakes us for tasks; slot 1 reads the peer; slot 2 drains our pending writes.
    pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {read_fd_, POLLIN, 0}, {-1, POLLOUT, 0}};
    // Asked for only while bytes wait; an idle pipe is nearly always writable and would make poll
    // return at once each time. Poll skips negative descriptors, which also covers a missing
    // connection.
    if (write_fd_ >= 0 && !outgoing_.empty()) fds[2].fd = write_fd_;
    int rc = ::poll(fds, 3, NextTimeoutMs());
    if (rc < 0 && errno != EINTR) {
      RuntimeLog("poll failed: errno %d", errno);
      break;
    }
    // A timeout or an interrupting signal: the next turn runs the timers that are due.
    if (rc <= 0) continue;
    // One read resets the counter, so three posts may cost a single wake-up. Left unread, it would
    // keep poll from ever waiting.
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      (void)!::read(wake_fd_, &value, sizeof(value));
    }
    if (fds[2].fd >= 0 && fds[2].revents) FlushWrites();
    // Tests for any event, not just POLLIN, since a hang-up or error must also reach read to end
    // the connection.
    if (fds[1].fd >= 0 && fds[1].revents) ReadAvailable();
  }
  // Commands still waiting are dropped: their owners are being torn down with this thread.
  pending_.clear();
  timers_.clear();
  siginfo_t info;
  timespec zero{0, 0};
  // Takes a SIGPIPE that a failed write left pending on this thread; the zero timeout ends the
  // loop as soon as none is left.
  while (sigtimedwait(&pipe_set, &info, &zero) > 0) {
  }
}

void ProtocolClient::Core::RunDueTimers() {
  Clock::time_point now = Clock::now();
  // The time is read once, so a timer falling due while others run waits for the next turn and
  // lets tasks and the pipe have theirs.
  while (!timers_.empty() && timers_.begin()->first <= now) {
    auto task = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    task();
  }
}

int ProtocolClient::Core::NextTimeoutMs() const {
  if (timers_.empty()) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
  // The cast drops the fraction, so one is added to avoid waking early and spinning: 2.4 ms left
  // becomes 2, then a wait of 3. No timers gives -1, a wait without limit.
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

void ProtocolClient::Core::FlushWrites() {
  while (write_fd_ >= 0 && !outgoing_.empty()) {
    ssize_t written = ::write(write_fd_, outgoing_.data(), outgoing_.size());
    if (written > 0) {
      // A pipe may take only part: with 100 bytes queued and 60 written, 40 stay for the next
      // attempt, or for when poll reports room.
      outgoing_.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    RuntimeLog("DevTools pipe write failed: errno %d", errno);
    Disconnect();
    return;
  }
}

void ProtocolClient::Core::ReadAvailable() {
  char buffer[65536];
  for (;;) {
    if (read_fd_ < 0) return;
    ssize_t got = ::read(read_fd_, buffer, sizeof(buffer));
    if (got > 0) {
      std::vector<std::string> messages;
      // A message may span several reads; the framer holds the unfinished part and returns only
      // whole messages.
      framer_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), messages);
      for (const std::string& message : messages) {
        HandleMessage(message);
        // Handling a message can disconnect. If the second of five does, the other three are
        // dropped with their connection.
        if (read_fd_ < 0) return;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Reached both at end of stream and on a real read error; either way the connection is over.
    if (framer_.has_partial()) RuntimeLog("DevTools pipe ended inside a message");
    Disconnect();
    return;
  }
}

void ProtocolClient::Core::HandleMessage(const std::string& text) {
  Trace("<<", text);
  Json::Value message;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(reader_builder_.newCharReader());
  // The object check matters as much as the parse: looking up a member by name in an array or a
  // number is an error in JsonCpp.
  if (!reader->parse(text.data(), text.data() + text.size(), &message, &errors) ||
      !message.isObject()) {
    RuntimeLog("dropping a malformed DevTools message (%zu bytes)", text.size());
    return;
  }
  const Json::Value& id = message["id"];
  // An absent id reads as null, which marks the message as a possible event.
  if (!id.isNull()) {
    if (!id.isInt()) {
      RuntimeLog("dropping a reply with a malformed id");
      return;
    }
    auto it = pending_.find(id.asInt());
    if (it == pending_.end()) {
      RuntimeLog("dropping a reply to unknown command %d", id.asInt());
      return;
    }
    // Removed before it is called, so a callback that disconnects is not run a second time with
    // "disconnected".
    CommandCallback callback = std::move(it->second);
    pending_.erase(it);
    CommandResult result;
    const Json::Value& error = message["error"];
    if (error.isObject()) {
      result.ok = false;
      result.error = error["message"].isString() ? error["message"].asString() : "error";
    } else {
      result.ok = true;
      result.result = message["result"];
    }
    if (callback) callback(result);
    return;
  }
  const Json::Value& method = message["method"];
  if (!method.isString()) {
    RuntimeLog("dropping a DevTools message that is neither reply nor event");
    return;
  }
  const Json::Value& session = message["sessionId"];
  std::string session_id = session.isString() ? session.asString() : std::string();
  const Json::Value& params = message["params"];
  if (event_handler_) {
    // Params that are missing or not an object arrive as an empty object, so the handler can look
    // up members directly.
    event_handler_(session_id, method.asString(),
                   params.isObject() ? params : Json::Value(Json::objectValue));
  }
}

}  // namespace cef_runtime
