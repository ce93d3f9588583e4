#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "update/download/downloader_config.h"

// Sends the reports that must leave at once on a thread of its own, in the order they were handed
// over, so a slow or unreachable analytics service (up to the report timeouts per body) never
// holds up the worker's update ticks and transfers. It owns a download manager of its own, set up
// with the worker's configuration, used on its thread only.
//
// A plain thread rather than a base::FrameworkThread: it blocks inside one transfer at a time and
// its only input is its own queue of bodies; no other code posts tasks to it by thread id.
class ReportSender {
 public:
  ReportSender() = default;
  ~ReportSender();
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  // False when it already runs.
  bool Start(const DownloaderConfig& config);
  // Any thread. Bodies not yet sent are dropped (as queued reports are at shutdown); a send in
  // progress is cut short.
  void Stop();
  bool IsRunning() const;

  // Any thread: queues one body for `url` (the attribution URL sends a GET, others a POST).
  // False when the sender does not run; the body is then dropped.
  bool Send(const std::string& body, const std::string& url);
  // Bodies handed over and not yet sent (tests).
  size_t PendingCount() const;

 private:
  void Run(const DownloaderConfig& config);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> queue_;  // (body, url); guarded by lock_
  bool running_ = false;                                   // guarded by lock_
  bool stopping_ = false;                                  // guarded by lock_
  class Downloader* downloader_ = nullptr;                 // guarded by lock_ (pointer only)
  std::thread thread_;
};
