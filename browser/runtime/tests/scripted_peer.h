#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <json/json.h>

#include "browser/runtime/message_framer.h"
#include "browser/runtime/protocol_client.h"

namespace cef_runtime_testing {

// Stands in for Chromium on the far end of a pipe pair: reads the NUL-framed commands the
// client sends and writes whatever replies and events a test scripts.
class ScriptedPeer {
 public:
  ScriptedPeer() : framer_(64u << 20) {
    // Writes into a pipe the client already closed must fail, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int to_peer[2];
    int to_client[2];
    if (::pipe(to_peer) != 0 || ::pipe(to_client) != 0) return;
    peer_read_ = to_peer[0];
    client_write_ = to_peer[1];
    client_read_ = to_client[0];
    peer_write_ = to_client[1];
  }
  ~ScriptedPeer() { CloseAll(); }
  // Hands the client its ends (the client owns them afterwards).
  int TakeClientRead() { return std::exchange(client_read_, -1); }
  int TakeClientWrite() { return std::exchange(client_write_, -1); }

  // The next command, or a null value after the timeout (a safety net, not a timing check).
  Json::Value ReadCommand(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (queued_.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Json::Value();
      pollfd p{peer_read_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      ssize_t got = ::read(peer_read_, buffer, sizeof(buffer));
      if (got <= 0) return Json::Value();
      framer_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), queued_);
    }
    std::string text = queued_.front();
    queued_.erase(queued_.begin());
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    Json::parseFromStream(builder, stream, &value, &errors);
    return value;
  }

  void SendRaw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(peer_write_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void Send(const Json::Value& message) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    SendRaw(Json::writeString(builder, message) + std::string(1, '\0'));
  }
  void Reply(const Json::Value& command, const Json::Value& result = Json::objectValue) {
    Json::Value reply;
    reply["id"] = command["id"];
    reply["result"] = result;
    if (command.isMember("sessionId")) reply["sessionId"] = command["sessionId"];
    Send(reply);
  }
  void Event(const std::string& method, const Json::Value& params,
             const std::string& session = "") {
    Json::Value event;
    event["method"] = method;
    event["params"] = params;
    if (!session.empty()) event["sessionId"] = session;
    Send(event);
  }
  void CloseWrite() {
    if (peer_write_ >= 0) ::close(peer_write_);
    peer_write_ = -1;
  }
  void CloseAll() {
    for (int* fd : {&peer_read_, &peer_write_, &client_read_, &client_write_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

 private:
  int peer_read_ = -1, peer_write_ = -1, client_read_ = -1, client_write_ = -1;
  cef_runtime::MessageFramer framer_;
  std::vector<std::string> queued_;
};

// Runs `fn` on the client's runtime thread and waits for it.
template <typename Fn>
auto OnRuntime(cef_runtime::ProtocolClient& client, Fn fn) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  client.PostTask([&task] { task(); });
  return result.get();
}

}  // namespace cef_runtime_testing
