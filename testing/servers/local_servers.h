#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// One server started by LocalServers.
struct LocalServer {
  int port = 0;
  std::string url;  // "https://127.0.0.1:PORT/"
  std::filesystem::path root;
};

// One request as the servers logged it.
struct ServedRequest {
  std::string server;  // "nginx" or "python"
  int port = 0;
  std::string method;
  std::string path;      // decoded path without the query
  std::string query;     // raw query text
  std::string range;     // the Range header as sent, or empty
  std::string protocol;  // "HTTP/2.0", "HTTP/1.1"
  int64_t conn = 0;      // connection number (per server process)
  int status = 0;
  int64_t bytes = 0;  // body bytes sent
  std::string contentType;
  std::string userAgent;
  std::string body;  // request body (Python servers only)
  int64_t seq = 0;   // arrival order (Python servers only)
};

// Real HTTPS servers on loopback for tests, benchmarks and demo runs
// (testing/servers/qm_servers.py): nginx content servers (HTTP/2, ranges) and Python servers
// (HTTP/1.1: content with ranges, gate canned replies, analytics and attribution endpoints, address
// echo, fault injection). Each gets a free port; the certificate comes from a test CA made at
// start, whose file clients must trust (caFile). Servers in `untrusted` use a certificate from
// another CA and must be refused.
class LocalServers {
 public:
  struct Options {
    std::vector<std::filesystem::path> nginxRoots;
    std::vector<std::filesystem::path> pythonRoots;
    std::vector<std::filesystem::path> untrustedRoots;
    // Working folder for certificates and logs; a fresh temporary one when empty.
    std::filesystem::path workDir;
  };

  LocalServers() = default;
  ~LocalServers();
  LocalServers(const LocalServers&) = delete;
  LocalServers& operator=(const LocalServers&) = delete;

  // Starts the servers and waits until they listen. False with error() set when they could not.
  bool Start(const Options& options);
  // Stops them (also done by the destructor).
  void Stop();
  const std::string& error() const { return error_; }

  const std::string& caFile() const { return caFile_; }
  const std::vector<LocalServer>& nginx() const { return nginx_; }
  const std::vector<LocalServer>& python() const { return python_; }
  const std::vector<LocalServer>& untrusted() const { return untrusted_; }

  // Every request logged so far by all servers, Python servers first, each in arrival order.
  std::vector<ServedRequest> Requests() const;
  // Waits until at least `count` requests are logged, or `timeout` passes, and returns them all.
  // The servers write a request's line only after its reply is sent, so a client may hold the
  // whole reply before the line exists: read the log through this after making requests.
  std::vector<ServedRequest> WaitForRequests(
      size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Requests whose path equals `path`.
  std::vector<ServedRequest> RequestsFor(const std::string& path) const;
  // The same once at least `count` of them are logged, or `timeout` has passed: for counting the
  // requests a client has made, whose lines may come after the client is done.
  std::vector<ServedRequest> WaitForRequestsFor(
      const std::string& path, size_t count,
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The requests for which `wanted` holds, once at least `count` of them are logged or `timeout`
  // has passed.
  std::vector<ServedRequest> WaitForRequestsWhere(
      const std::function<bool(const ServedRequest&)>& wanted, size_t count,
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Forgets the logged requests.
  void ClearRequests();

  // Replaces the fault rules of the Python servers (JSON text {"rules":[...]}; the rules are
  // described in qm_servers.py). Port 0 in a rule means every Python server.
  bool SetFaults(const std::string& rulesJson);
  void ClearFaults() { SetFaults("{\"rules\":[]}"); }

 private:
  // Reads the log until `done` holds for what it holds, or `timeout` has passed; returns the last
  // reading.
  std::vector<ServedRequest> WaitUntil(
      const std::function<bool(const std::vector<ServedRequest>&)>& done,
      std::chrono::milliseconds timeout) const;

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::filesystem::path ownedDir_;
  std::filesystem::path workDir_;
  std::string error_;
  std::string caFile_;
  std::string faultsFile_;
  std::vector<std::string> logFiles_;
  std::vector<LocalServer> nginx_, python_, untrusted_;
};

}  // namespace testing_support
