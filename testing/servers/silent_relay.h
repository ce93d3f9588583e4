#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// A TCP relay on loopback in front of one server (TLS passes through it untouched), which can
// silence the connections it carries: from Silence() on, nothing more passes either way on any
// connection open at that moment, yet each stays open, as a connection that a router between
// player and server has forgotten, or a server that no longer serves it. Connections made after
// Silence() pass as before.
//
// Threads: the relay moves bytes on a thread of its own; every member may be called from any
// thread.
class SilentRelay {
 public:
  // Relays to 127.0.0.1:`serverPort`; port() is 0 when the relay could not listen.
  explicit SilentRelay(int serverPort);
  ~SilentRelay();
  SilentRelay(const SilentRelay&) = delete;
  SilentRelay& operator=(const SilentRelay&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT/", the relay's address for a server that speaks TLS.
  std::string url() const;
  void Silence();
  // Connections accepted so far.
  int Connections() const { return accepted_.load(); }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    bool silent = false;
  };
  void Run();
  void Close(Pair& pair);

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // a byte on it ends the thread
  std::atomic<int> accepted_{0};
  std::mutex lock_;  // guards pairs_
  std::vector<Pair> pairs_;
  std::thread thread_;
};

}  // namespace testing_support
