#pragma once

// Benchmarks only. Runs shell commands for a benchmark and reports each command's own peak memory.
//
// A child's peak resident size (ru_maxrss) starts at its parent's high-water mark when it is
// forked, and exec keeps it: a command started by a benchmark that has grown to gigabytes
// reports the benchmark's peak, not its own. So the commands are started by a small process
// forked first thing in main(), before the benchmark grows; the figure of each command is then
// its own (at least the few MiB of that small process).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testing_support {

class CommandRunner {
 public:
  struct Result {
    int status = -1;     // as from waitpid; -1 when the command could not be run
    long peakKib = 0;    // the command's own peak resident size (its whole pipeline's largest)
    double seconds = 0;  // wall time
  };

  CommandRunner() = default;
  ~CommandRunner() { Stop(); }
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Forks the runner process. Call it before the benchmark allocates anything large.
  bool Start() {
    int requests[2], replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0) return false;
    if (pipe2(replies, O_CLOEXEC) != 0) {
      close(requests[0]);
      close(requests[1]);
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the benchmark, however the benchmark ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(requests[1]);
      close(replies[0]);
      Serve(requests[0], replies[1]);
      _exit(0);
    }
    close(requests[0]);
    close(replies[1]);
    if (pid_ < 0) {
      close(requests[1]);
      close(replies[0]);
      return false;
    }
    requestFd_ = requests[1];
    replyFd_ = replies[0];
    return true;
  }

  // Runs |command| with /bin/sh -c from the runner process and waits for it.
  Result Run(const std::string& command) {
    Result result;
    const uint32_t size = static_cast<uint32_t>(command.size());
    if (requestFd_ < 0 || !WriteAll(requestFd_, &size, sizeof size) ||
        !WriteAll(requestFd_, command.data(), size) || !ReadAll(replyFd_, &result, sizeof result)) {
      return Result{};
    }
    return result;
  }

  void Stop() {
    if (requestFd_ >= 0) close(requestFd_);
    if (replyFd_ >= 0) close(replyFd_);
    requestFd_ = replyFd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = write(fd, at, size);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  static bool ReadAll(int fd, void* data, size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = read(fd, at, size);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // The runner process: one command per request until the benchmark closes the pipe.
  static void Serve(int requests, int replies) {
    uint32_t size = 0;
    while (ReadAll(requests, &size, sizeof size)) {
      std::string command(size, '\0');
      if (!ReadAll(requests, command.data(), size)) return;
      Result result;
      const auto start = std::chrono::steady_clock::now();
      const pid_t child = fork();
      if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      rusage usage{};
      if (child > 0 && wait4(child, &result.status, 0, &usage) == child) {
        result.peakKib = usage.ru_maxrss;
      }
      result.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!WriteAll(replies, &result, sizeof result)) return;
    }
  }

  pid_t pid_ = -1;
  int requestFd_ = -1;
  int replyFd_ = -1;
};

}  // namespace testing_support
