#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "update/download/download_types.h"
#include "update/download/downloader_config.h"
#include "update/download/downloader_host.h"
#include "update/download/prefix_hasher.h"
#include "update/download/resume_record.h"

struct DownloadTask;
struct DownloadFileJob;

// The launcher's one HTTP(S) client on libcurl: files in ranged, resumable, MD5-checked parts
// moved by Poll on the worker thread (at most five transfers multiplexed over HTTP/2), synchronous
// requests for gate replies and version maps, analytics reports, speed statistics and pause.
//
// Threads: everything runs on the worker thread except Stop, ApplySpeedLimit and IsPaused, which
// any thread may call. A helper thread of its own hashes files while their parts arrive.
class Downloader {
 public:
  static Downloader& Instance();

  Downloader();
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Once, on the worker thread. `host` must outlive the downloader (null: no host).
  void Init(const DownloaderConfig& config, DownloaderHost* host);

  void UseGateServers();
  void UseResourceServers();
  // The content servers named by a gate reply, unless the configuration names its own.
  void SetResourceServers(const std::vector<std::string>& servers);
  const std::vector<std::string>& ActiveServers() const { return activeServers_; }

  // Queues a file; the outcome (a DownloadResult code) reaches onDone exactly once, from inside
  // this call or a later Poll. `size` 0 is valid only with an empty md5 or the MD5 of no data.
  void DownloadFile(const std::string& path, const std::string& localFile, const std::string& md5,
                    int64_t size, DownloadDoneCallback onDone, DownloadProgressCallback onProgress,
                    int user, int attempt = 0, int serverIndex = 0);
  void BeginBatch(int64_t totalBytes);
  // Moves the transfers; completion callbacks run inside it.
  void Poll();
  // Drops every queued and running part without callback (resume records stay) and sets the
  // speed mode: 0 update downloads, 1 pre-downloads.
  void CancelAll(int speedMode);
  // Any thread: running transfers refuse further data and nothing new starts.
  void Stop();
  // Worker clean-up.
  void Shutdown();
  void ResetSpeedStats();

  static std::string JoinUrl(const std::string& base, const std::string& path);
  void AppendTrace(const std::string& line);

  // Synchronous requests (their callback runs before they return).
  bool Probe(const std::string& path, const std::string& body, ProbeReplyCallback onReply,
             int user);
  bool FetchUrl(const std::string& url, const std::string& body, DataReplyCallback onReply,
                int user);
  bool DownloadMemory(const std::string& path, const std::string& body, DataReplyCallback onReply,
                      int user);

  // Reports.
  void SendReportNow(const std::string& body, const std::string& url);
  void PostReport(const std::string& body, const std::string& url, bool sendNow);
  void SendNextQueuedReport();

  // Speed statistics and pause.
  void AddSpeedSample(double bytesPerSecond);
  void ReportSpeed(const std::string& actionType);
  void ReportDownloadStats(const std::string& actionId, const std::string& eventName,
                           bool onlyWithSpeed);
  // Any thread: the new limit reaches running transfers at the worker's next Poll.
  void ApplySpeedLimit(int mode);
  void TogglePause();
  void Resume();

  bool IsPaused() const { return paused_.load(); }
  int64_t GetTotalBytes() const { return totalBytes_; }
  int64_t GetDoneBytes() const { return doneBytes_; }
  int64_t GetCurrentSpeed() const { return currentSpeed_; }
  int64_t GetMinSpeed() const { return minSpeed_; }
  int64_t GetMaxSpeed() const { return maxSpeed_; }
  std::string GetMinSpeedFile() const { return minSpeedFile_; }
  std::string GetTrackingUrl() const { return config_.trackingUrl; }
  std::string GetAttributionUrl() const { return config_.attributionUrl; }
  const std::string& GetReportResponse() const { return reportResponse_; }
  // Parts queued or running (tests and the benchmark).
  size_t PendingPartCount() const { return pendingTasks_.size(); }
  size_t ActivePartCount() const;

  static bool SaveResumeRecord(const std::string& localFile, const std::string& md5,
                               const PartList& parts) {
    return ::SaveResumeRecord(localFile, md5, parts);
  }

 private:
  friend struct TransferCallbacks;
  friend struct SyncCallbacks;

  uint32_t RawTick() const;
  bool UrlAllowed(const std::string& url) const;
  void ApplySecurity(CURL* handle) const;
  void FillHandlePool();
  CURL* TakePooledHandle();
  CURL* NewSyncHandle(const std::string& url, long connectMs, long totalMs);
  void ReleaseSyncHandle(CURL* handle);

  void QueuePart(const std::shared_ptr<DownloadFileJob>& job, int index, int64_t begin, int64_t end,
                 int attempt, int serverIndex);
  void RegisterPart(DownloadTask* task);
  int RemovePart(DownloadTask* task);
  void SaveRecordOf(DownloadTask* task);
  void AdvanceHash(DownloadFileJob& job, const DownloadTask* writer);
  void CheckpointPart(DownloadTask* task, bool wait);
  bool StartTask(DownloadTask* task, std::string& error);
  void StartPendingParts();
  void OnTransferDone(CURLMsg* msg);
  bool Retry(DownloadTask* task);
  int CheckFinishedPart(DownloadTask* task);
  void RetryAfterChecksumError(DownloadTask* task);
  void FinishTask(DownloadTask* task, int code, const std::string& message, bool callback,
                  bool release);
  bool FlushBuffer(DownloadTask* task);
  bool IsActive(DownloadTask* task);
  void AddDoneBytes(int64_t bytes);
  int64_t TransferLimit() const;
  void ApplyPendingLimitChanges();
  bool WithinBudget(const DownloadTask* task) const;
  void ReleaseThrottled();
  std::vector<CURL*> ActiveHandles() const;
  void ApplyLimitNow(int mode);

  size_t OnWriteData(DownloadTask* task, const char* data, size_t bytes);
  size_t OnHeader(DownloadTask* task, const char* data, size_t bytes);
  int OnTransferProgress(DownloadTask* task);

  DownloaderConfig config_;
  DownloaderHost* host_ = nullptr;
  DownloaderHost nullHost_;

  CURLM* multi_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  int speedMode_ = 0;
  std::vector<std::string> gateServers_;
  std::vector<std::string> resourceServers_;
  std::vector<std::string> activeServers_;
  std::deque<DownloadTask*> pendingTasks_;
  std::list<DownloadTask*> activeTasks_;
  mutable std::mutex lock_;  // guards activeTasks_
  std::list<CURL*> syncHandles_;
  std::deque<CURL*> handlePool_;
  std::map<std::string, std::shared_ptr<DownloadFileJob>> partLists_;

  int64_t totalBytes_ = 0;
  int64_t doneBytes_ = 0;
  int64_t currentSpeed_ = 0;
  int64_t minSpeed_ = 100000000000;
  int64_t maxSpeed_ = 0;
  int64_t bytesAtLastSpeed_ = 0;
  std::string minSpeedFile_;
  std::string currentFile_;
  uint32_t lastProgressTick_ = 0;
  std::deque<double> speedSamples_;
  uint32_t lastSpeedTick_ = 0;
  uint32_t pollTick_ = 0;
  uint32_t batchStartTick_ = 0;
  std::string tracePath_;
  std::string reportResponse_;
  std::map<std::string, std::deque<std::string>> reportQueues_;

  std::mutex limitLock_;  // guards pendingLimitModes_
  std::vector<int> pendingLimitModes_;

  // Last member: its helper thread is joined before anything it could see goes away.
  PrefixHasher hasher_;
};
