#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "browser/runtime/tests/scripted_peer.h"

namespace cef_runtime_testing {

// A scripted DevTools peer that answers on its own thread the way the headless shell does:
// every command gets an empty result unless a canned one is set; new targets are "T1", "T2"...
// with sessions "S1", "S2"... Tests read the commands it saw and inject events.
class FakeChromium {
 public:
  FakeChromium() {
    read_fd_ = peer_.TakeClientRead();
    write_fd_ = peer_.TakeClientWrite();
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeChromium() {
    stop_ = true;
    thread_.join();
    peer_.CloseAll();
  }
  // The runtime's ends of the pipe (hand them over once).
  int client_read_fd() { return std::exchange(read_fd_, -1); }
  int client_write_fd() { return std::exchange(write_fd_, -1); }

  // Methods that get no reply at all (e.g. to test the handshake bound).
  void Silence(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    silenced_.insert(method);
  }
  void SetResult(const std::string& method, const Json::Value& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[method] = result;
  }
  void SetError(const std::string& method, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_[method] = text;
  }

  // A browser with a state of its own: called on the peer's thread with each command and the
  // reply made for it (which it may change); the messages it returns go out after that reply.
  using Script =
      std::function<std::vector<Json::Value>(const Json::Value& command, Json::Value* reply)>;
  void SetScript(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }
  // An event as the peer sends it, for a script to return.
  static Json::Value EventMessage(const std::string& method, const Json::Value& params,
                                  const std::string& session = "") {
    Json::Value event;
    event["method"] = method;
    event["params"] = params;
    if (!session.empty()) event["sessionId"] = session;
    return event;
  }

  void Event(const std::string& method, const Json::Value& params,
             const std::string& session = "") {
    std::lock_guard<std::mutex> lock(write_mutex_);
    peer_.Event(method, params, session);
  }
  void SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(write_mutex_);
    peer_.SendRaw(bytes);
  }
  void Hangup() {
    std::lock_guard<std::mutex> lock(write_mutex_);
    peer_.CloseWrite();
  }

  // Commands seen so far, as "method" or "method@session".
  std::vector<std::string> Methods() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Json::Value& c : commands_) {
      out.push_back(c["method"].asString() +
                    (c.isMember("sessionId") ? "@" + c["sessionId"].asString() : ""));
    }
    return out;
  }
  // Waits (bounded, a safety net) for the n-th command (from 0 counting only `method`).
  Json::Value WaitForCommand(const std::string& method, int nth = 0,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    Json::Value found;
    changed_.wait_for(lock, limit, [&] {
      int seen = 0;
      for (const Json::Value& c : commands_) {
        if (c["method"].asString() == method && seen++ == nth) {
          found = c;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Every command seen so far, whole.
  std::vector<Json::Value> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  int Count(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Json::Value& c : commands_) n += c["method"].asString() == method;
    return n;
  }

 private:
  void Serve() {
    int targets = 0;
    std::map<std::string, int> sessions;  // per target
    while (!stop_) {
      Json::Value command = peer_.ReadCommand(std::chrono::milliseconds(100));
      if (command.isNull()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // idle or hung up
        continue;
      }
      std::string method = command["method"].asString();
      Json::Value reply;
      reply["id"] = command["id"];
      if (command.isMember("sessionId")) reply["sessionId"] = command["sessionId"];
      bool silent;
      Script script;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(command);
        silent = silenced_.count(method) > 0;
        if (errors_.count(method)) {
          reply["error"]["message"] = errors_[method];
        } else if (results_.count(method)) {
          reply["result"] = results_[method];
        } else if (method == "Target.createTarget") {
          reply["result"]["targetId"] = "T" + std::to_string(++targets);
        } else if (method == "Target.attachToTarget") {
          // "S1" for the first session on "T1", "S1.2" for its second, and so on.
          const std::string target = command["params"]["targetId"].asString();
          const int nth = ++sessions[target];
          reply["result"]["sessionId"] =
              "S" + target.substr(1) + (nth > 1 ? "." + std::to_string(nth) : "");
        } else {
          reply["result"] = Json::objectValue;
        }
        script = script_;
      }
      std::vector<Json::Value> after;
      if (script) after = script(command, &reply);
      changed_.notify_all();
      if (silent) continue;
      std::lock_guard<std::mutex> lock(write_mutex_);
      peer_.Send(reply);
      for (const Json::Value& message : after) peer_.Send(message);
    }
  }

  ScriptedPeer peer_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json::Value> commands_;
  std::set<std::string> silenced_;
  std::map<std::string, Json::Value> results_;
  std::map<std::string, std::string> errors_;
  Script script_;
};

}  // namespace cef_runtime_testing
