/*
 * Serves one connection at a time on a background thread that runs from construction to
 * destruction. Serve reads a request, logs its target under the mutex, wakes waiters, then looks
 * up the page and replies. WaitFor and Served run on the test's thread and share only that log
 * with it. The log is never cleared, so both also match requests made before the call.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cef_runtime_testing {

// A loopback HTTP/1.0 server for page tests: fixed pages by path (query ignored), 404 for the
// rest, every request target logged so a test can see what a page fetched.
class TinyHttpServer {
 public:
  explicit TinyHttpServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 on loopback: a failure shows as the port the test then cannot reach.
    (void)::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The kernel chose the port at bind, so it is read back here for Url to use.
    port_ = ntohs(address.sin_port);
    ::listen(listen_fd_, 16);
    // Started in the body, once every member is constructed: Serve uses the mutex, condition
    // variable and log, which are declared after thread_.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    // Join comes before closing the socket, so Serve never polls a closed descriptor. An idle loop
    // notices stop_ within about 50 ms; a silent open connection can delay it by 2 seconds.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits (bounded, as a safety net) until a request target starting with `prefix` was served.
  std::string WaitFor(const std::string& prefix,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    // The log is checked before sleeping, so an earlier match returns at once. On timeout the
    // result stays empty.
    changed_.wait_for(lock, limit, [&] {
      for (const std::string& target : log_) {
        // Matches only at position 0: "/a" finds "/a?x=1" and "/abc", but not "/b/a".
        if (target.rfind(prefix, 0) == 0) {
          found = target;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  bool Served(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& target : log_) {
      if (target.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      // The whole text is searched because the blank line may be split across reads. On silence,
      // close or error, whatever arrived is still parsed and logged.
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{fd, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      std::size_t start = request.find(' ');
      std::size_t end = request.find(' ', start + 1);
      // "GET /a?x=1 HTTP/1.1" has spaces at 3 and 10, giving "/a?x=1"; the page lookup then uses
      // "/a". Without two spaces the target is empty.
      std::string target = start == std::string::npos || end == std::string::npos
                               ? std::string()
                               : request.substr(start + 1, end - start - 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before the reply is written, so a waiter may wake before the client has its page.
        log_.push_back(target);
      }
      changed_.notify_all();
      auto page = pages_.find(target.substr(0, target.find('?')));
      std::string body = page == pages_.end() ? "not found" : page->second;
      std::string reply =
          std::string(page == pages_.end() ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK") +
          "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store"
          "\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!::write(fd, reply.data(), reply.size());
      ::close(fd);
    }
  }

  // Not modified after construction, so Serve reads it without the mutex.
  std::map<std::string, std::string> pages_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
};

}  // namespace cef_runtime_testing
