#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_checker.h"
#include "update/download/curl_library.h"
#include "update/download/download_types.h"
#include "update/download/downloader_config.h"
#include "update/download/downloader_host.h"
#include "update/download/file_assembler.h"
#include "update/download/resume_record.h"

struct DownloadTask;
struct DownloadFileJob;

// The launcher's one HTTP(S) client on libcurl: files in ranged, resumable, MD5-checked parts
// moved by Poll on the worker thread (at most DownloaderConfig::maxActiveTransfers, five, at once,
// multiplexed over HTTP/2), synchronous requests for gate replies and version maps, analytics
// reports, speed statistics and pause.
//
// Threads: everything runs on the worker thread (the first thread that calls a checked operation;
// the launcher's is kMiscThreadId) except Stop, ApplySpeedLimit and the accessors, which any thread
// may call. What becomes of a file's bytes (writing, hashing while it downloads, resume records,
// the final MD5 check) is its FileAssembler's, whose helper threads take that work off the worker.
// The parts of one file share their HTTP/2 connection by weight, earliest first, so a file arrives
// nearly in order. A batch given as a DownloadSource is taken a few files ahead of the transfers,
// so memory is bounded by what is in flight, not by the batch.
class Downloader final : private FileAssembler::Host {
 public:
  static Downloader& Instance();

  // On the process's libcurl, opened by the first transfer or request (Init does not open it).
  Downloader();
  // On `curl`, which must outlive the downloader.
  explicit Downloader(const CurlLibrary& curl);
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

  // The largest file fetched, as large as a version map may list (kMaxVersionMapFileSize). A file
  // is queued as all of its parts at once, each with its place in the resume record: a size
  // beyond it would cost memory and record lines without end (and overflow the part count)
  // before a byte is asked for, so it fails at once instead.
  static constexpr int64_t kMaxFileSize = int64_t{1} << 38;

  // Queues a file; the outcome (a DownloadResult code) reaches onDone exactly once, from inside
  // this call or a later Poll. `size` 0 is valid only with an empty md5 or the MD5 of no data;
  // a size above kMaxFileSize fails (DownloadResult::Failed) before anything is queued.
  void DownloadFile(const std::string& path, const std::string& localFile, const std::string& md5,
                    int64_t size, DownloadDoneCallback onDone, DownloadProgressCallback onProgress,
                    int user, int attempt = 0, int serverIndex = 0);
  // Queues the files `files` names, asking it for the next ones only as the queue runs short, so
  // the downloader holds what is in flight however many files the batch has. Each file is handled
  // as DownloadFile would, in the source's order (the first ones before this returns); files given
  // to DownloadFile meanwhile may start before the source's later ones. CancelAll drops it.
  void DownloadFiles(std::unique_ptr<DownloadSource> files);
  void BeginBatch(int64_t totalBytes);
  // Moves the transfers; completion callbacks run inside it.
  void Poll();
  // Which of the player's two limits applies to the transfers (the argument of CancelAll and
  // ApplySpeedLimit, and DownloaderHost::SpeedLimitKBps).
  static constexpr int kUpdateSpeedMode = 0;
  static constexpr int kPreDownloadSpeedMode = 1;
  // Drops every queued and running part without callback and sets the speed mode:
  // kUpdateSpeedMode or kPreDownloadSpeedMode. What the running parts wrote is in their files'
  // resume records when this returns. Returns the bytes the batch had still to bring: its total
  // less every byte that reached the disk (or was there already).
  int64_t CancelAll(int speedMode);
  // Any thread: running transfers refuse further data and nothing new starts.
  void Stop();
  // Worker clean-up.
  void Shutdown();
  void ResetSpeedStats();

  static std::string JoinUrl(const std::string& base, const std::string& path);
  // The URL of |path| (a file's relative path as on disk, '/'-separated) on the server |base|:
  // each segment percent-encoded (EncodeUrlPath), so that any name the launcher accepts, '?' and
  // '#' included, asks for that very file. The base is a URL already (the gate's or the
  // settings'), joined as it is.
  static std::string ResourceUrl(const std::string& base, const std::string& path);
  void AppendTrace(const std::string& line);

  // Synchronous requests (their callback runs before they return).
  bool Probe(const std::string& path, const std::string& body, ProbeReplyCallback onReply,
             int user);
  bool FetchUrl(const std::string& url, const std::string& body, DataReplyCallback onReply,
                int user);
  // |path| is a file's path (encoded as ResourceUrl does), or a gate query ("get/urls?key=..."),
  // whose maker encoded its values: from its first '?' on it is sent as it is.
  bool DownloadMemory(const std::string& path, const std::string& body, DataReplyCallback onReply,
                      int user);
  // The server's URL that answered the last DownloadMemory (set before its callback runs), so a
  // reply the caller refuses can name where it came from; empty when no server answered.
  const std::string& AnsweredUrl() const { return answeredUrl_; }

  // Reports.
  void SendReportNow(const std::string& body, const std::string& url);
  void PostReport(const std::string& body, const std::string& url, bool sendNow);
  void SendNextQueuedReport();

  // Speed statistics and pause. A sample is the transfers' cue for a figure, at most one a second:
  // the bytes the transfers received per second over the last few seconds, and the seconds the
  // rest of the batch takes at that pace. A transfer's own speed says nothing of the others', and
  // transfers that have ended, or wait for their wave, receive nothing.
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
  // Parts queued, or finished and waiting for their file's MD5 or flush (tests and the benchmark).
  size_t PendingPartCount() const {
    return pendingTasks_.size() + verifyingTasks_.size() + flushingTasks_.size();
  }
  size_t ActivePartCount() const;
  // Bytes of files hashed while they download, from memory or read back (tests).
  int64_t BytesHashedWhileDownloading() const { return files_.BytesHashedWhileDownloading(); }
  // The receive limit of each transfer still running, in bytes per second (0: none).
  std::vector<int64_t> ReceiveLimits() const;

  static bool SaveResumeRecord(const std::string& localFile, const std::string& md5,
                               const PartList& parts) {
    return ::SaveResumeRecord(localFile, md5, parts);
  }

 private:
  friend struct TransferCallbacks;
  friend struct SyncCallbacks;

  using TaskPtr = std::unique_ptr<DownloadTask>;

  // The verdict on a part whose transfer has ended.
  enum class PartCheck {
    kFileVerified,    // the file's last part: the file is complete and matches its MD5
    kOtherPartsLeft,  // complete; other parts of the file are still outstanding
    kHashPending,     // the file's last part: its MD5 is still being taken by the helper
    kIncomplete,      // the part ended short of its end
    kChecksumFailed,  // the file is complete but its MD5 differs
  };

  const CurlLibrary& Curl() const { return curl_ ? *curl_ : CurlLibrary::Process(); }
  // The multi handle, made on first use.
  CURLM* Multi();
  uint32_t RawTick() const;
  bool UrlAllowed(const std::string& url) const;
  void ApplySecurity(CURL* handle) const;
  void FillHandlePool();
  CURL* TakePooledHandle();
  CURL* NewSyncHandle(const std::string& url, long connectMs, long totalMs);
  void ReleaseSyncHandle(CURL* handle);

  // DownloadFile of a request (its record's place included).
  void StartFile(const DownloadRequest& request, int attempt, int serverIndex);
  void QueuePart(const std::shared_ptr<DownloadFileJob>& job, int index, int64_t begin, int64_t end,
                 int attempt, int serverIndex);
  // Takes files from the sources until the queue holds enough parts for the next refills.
  void PullFiles();
  void RegisterPart(DownloadTask* task);
  int RemovePart(DownloadTask* task);
  // FileAssembler::Host.
  const DownloadTask* RunningPart(const DownloadFileJob& job, int partIndex) const override;
  void Trace(const std::string& line) override { AppendTrace(line); }
  uint32_t NowMs() const override { return RawTick(); }
  void AdvanceRunningHashes();
  bool StartTask(DownloadTask* task, std::string& error);
  void StartPendingParts();
  // Opens and sizes the local files of the parts that start next while the running ones wait for
  // the server, so a wave's refill does not wait for the file system. At most a wave's worth.
  void PrepareUpcomingFiles();
  void CollectFinished();
  void NoteEndedTransfers();
  void OnTransferDone(CURL* handle, CURLcode result);
  void EndPart(TaskPtr task, PartCheck check);
  bool Retry(TaskPtr& task);
  PartCheck CheckFinishedPart(DownloadTask* task);
  PartCheck VerifyFile(DownloadTask* task);
  void CheckVerifyingFiles();
  // A verified file reports once its bytes are on the disk.
  void FlushFile(TaskPtr task);
  void CheckFlushedFiles();
  void RetryAfterChecksumError(TaskPtr task);
  // Closes the part's file and returns its transfer handle to the pool (a part that is put back,
  // cancelled or dropped).
  void ReleaseTransfer(DownloadTask* task);
  // The end of the file the part belongs to: releases the transfer, calls onDone (when running and
  // the file has not reported yet) and, on success, deletes the resume record; on failure, a
  // file that is only its placeholder goes with its record.
  void ReportFile(DownloadTask* task, int code, const std::string& message);
  bool IsActive(DownloadTask* task);
  void AddDoneBytes(int64_t bytes);
  // After a failed write: the part's bytes count as done up to its first unwritten byte.
  // `counted`: the part's next byte before the call that failed (the bytes counted so far).
  void CountWrittenAfterFailure(int64_t counted, const DownloadTask& task);
  void ReportDueProgress();
  void ReportProgress();
  int64_t TotalLimit() const;
  void ShareLimit();
  void ApplyPendingLimitChanges();
  bool WithinBudget(int64_t bytes) const;
  void ReleaseThrottled();
  std::vector<CURL*> ActiveHandles() const;
  void ApplyLimitNow(int mode);

  size_t OnWriteData(DownloadTask* task, const char* data, size_t bytes);
  size_t OnHeader(DownloadTask* task, const char* data, size_t bytes);
  int OnTransferProgress(DownloadTask* task);
  bool Stalled(const DownloadTask* task) const;
  // Once every transfer has ended after a stall: the multi handle goes, and every connection it
  // held with it, so the next transfers connect afresh.
  void DropStalledConnections();
  // The speed window starts afresh now (a batch, a resume, a new limit).
  void RestartSpeedWindow();
  void SnapshotReceived();

  const CurlLibrary* curl_ = nullptr;  // null: the process's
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
  std::string answeredUrl_;  // AnsweredUrl
  std::deque<TaskPtr> pendingTasks_;
  // Batches whose files are taken as the queue runs short, in order.
  std::deque<std::unique_ptr<DownloadSource>> sources_;
  bool pulling_ = false;
  std::list<TaskPtr> activeTasks_;
  mutable std::mutex lock_;  // guards activeTasks_
  // Last parts of files whose MD5 the helper is still taking; in no transfer.
  std::deque<TaskPtr> verifyingTasks_;
  // Last parts of verified files whose flush to the disk the syncer is still making.
  std::deque<TaskPtr> flushingTasks_;
  // Transfers that have ended, in that order, not yet handled (a wave still running).
  std::deque<std::pair<CURL*, CURLcode>> endedTransfers_;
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
  bool progressUnreported_ = false;  // bytes came (or went) since the last progress report
  std::deque<double> speedSamples_;
  uint32_t lastSpeedTick_ = 0;
  uint32_t pollTick_ = 0;
  uint32_t batchStartTick_ = 0;
  // File bytes received in this process, and snapshots of that count (tick, bytes), oldest first,
  // the first at most a speed window older than the last: the speed is their difference.
  int64_t receivedBytes_ = 0;
  std::deque<std::pair<uint32_t, int64_t>> receivedHistory_;
  std::string tracePath_;
  std::string reportResponse_;
  std::map<std::string, std::deque<std::string>> reportQueues_;

  std::mutex limitLock_;  // guards pendingLimitModes_
  std::vector<int> pendingLimitModes_;
  // The player's limit paces all running transfers together: bytes taken since paceStartTick_
  // may run at most kPaceBurstMs ahead of `limit_`; past that a transfer is paused until the
  // budget catches up. Each transfer's own receive limit is its share of `limit_`.
  int64_t limit_ = 0;  // bytes per second for all transfers, 0 for none
  uint32_t paceStartTick_ = 0;
  int64_t pacedBytes_ = 0;
  int64_t sharedAmong_ = 0;    // the running transfers the limit was last shared among
  uint32_t lastDataTick_ = 0;  // when any transfer last received file data
  // A transfer has stalled: nothing arrived on any connection for the stall limit. Each running
  // transfer ends at its next progress call, and nothing starts until the connections are gone:
  // libcurl keeps a multiplexed connection when one of its transfers is aborted and would put the
  // retries on the very connection that fell silent (one the server or a router has forgotten
  // while it stays open), attempt after attempt.
  bool connectionsStalled_ = false;

  QM_THREAD_CHECKER(workerThread_);

  // Last member: its helper threads are joined before anything they could see goes away.
  FileAssembler files_{*this};
};
