#include "update/download/downloader.h"

#include <fcntl.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Launcher/util/file_util.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/strings/percent_encoding.h"
#include "update/download/download_task.h"

namespace {

constexpr uint32_t kTickModulus = 2147483647u;
// At most one progress report a second (the bar and its percentage).
constexpr uint32_t kProgressIntervalMs = 1000;
constexpr int64_t kMaxDiscardedBody = 1 << 20;
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
// The player's limits are in KB/s.
constexpr int64_t kBytesPerKB = 1024;
// How far, in milliseconds of the limit, the transfers together may run ahead of it. libcurl
// hands data over in bursts of up to its buffer, so the budget needs some slack, but no more than
// a fraction of a second or a short download overshoots the limit.
constexpr int64_t kPaceBurstMs = 250;
// A limited transfer reads about this fraction of a second of its share at a time.
constexpr int64_t kLimitedReadsPerSecond = 8;
constexpr long kMinReceiveBuffer = 16384;
// Poll gives up after this many passes in which no transfer had anything to do.
constexpr int kMaxIdlePasses = 5;
// Poll starts no further round of refills once it has run this long, so the worker's other work
// (the update states share its tick) waits no longer than that.
constexpr uint32_t kPollBusyBudgetMs = 20;
constexpr long kReceiveBuffer = 500000;
// Parts queued ahead of the transfers, in transfers' worth: enough that a refill never waits for a
// file to be taken from its batch, few enough that a batch costs no memory per file.
constexpr size_t kPartsAheadPerTransfer = 2;
// HTTP/2 stream weights of a file's running parts: each later part gets a quarter of the weight
// of the one before it (256, 64, 16, 4, 1, then 1).
constexpr long kMaxStreamWeight = 256;
constexpr int kStreamWeightShift = 2;
constexpr int kMaxStreamWeightSteps = 4;

uint32_t BootTimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

bool IsLoopbackHost(const std::string& url, size_t hostStart) {
  std::string rest = url.substr(hostStart);
  for (const char* host : {"127.", "localhost:", "localhost/", "[::1]"}) {
    if (rest.compare(0, strlen(host), host) == 0) return true;
  }
  return rest == "localhost";
}

}  // namespace

namespace {

// Every transfer handle carries its downloader through CURLOPT_PRIVATE.
Downloader* OwnerOf(CURL* handle) {
  char* p = nullptr;
  CurlLibrary::Process().easy_getinfo(handle, CURLINFO_PRIVATE, &p);
  return reinterpret_cast<Downloader*>(p);
}

}  // namespace

struct TransferCallbacks {
  static size_t Write(char* data, size_t size, size_t count, void* user);
  static size_t Header(char* data, size_t size, size_t count, void* user);
  static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

Downloader& Downloader::Instance() {
  static Downloader instance;
  return instance;
}

Downloader::Downloader() = default;

Downloader::Downloader(const CurlLibrary& curl) : curl_(&curl) {}

Downloader::~Downloader() {
  running_ = false;
  auto release = [this](DownloadTask& t) {
    if (t.handle && multi_) Curl().multi_remove_handle(multi_, t.handle);
    if (t.handle) Curl().easy_cleanup(t.handle);
    if (t.fd >= 0) close(t.fd);
    t.handle = nullptr;
    t.fd = -1;
  };
  for (TaskPtr& t : activeTasks_) release(*t);
  for (TaskPtr& t : pendingTasks_) release(*t);
  for (TaskPtr& t : verifyingTasks_) release(*t);
  for (TaskPtr& t : flushingTasks_) release(*t);
  activeTasks_.clear();
  pendingTasks_.clear();
  verifyingTasks_.clear();
  flushingTasks_.clear();
  for (CURL* h : syncHandles_) Curl().easy_cleanup(h);
  for (CURL* h : handlePool_) Curl().easy_cleanup(h);
  if (multi_) Curl().multi_cleanup(multi_);
}

void Downloader::Init(const DownloaderConfig& config, DownloaderHost* host) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  config_ = config;
  config_.maxActiveTransfers = std::max(1, config_.maxActiveTransfers);
  if (!config_.nowMs) config_.nowMs = BootTimeMs;
  host_ = host ? host : &nullHost_;
  gateServers_ = config_.gateServers;
  totalBytes_ = doneBytes_ = 0;
  running_ = true;
  paused_ = false;
  speedMode_ = 0;
  pollTick_ = 0;
  reportResponse_.clear();
  // libcurl is opened and set up by the first transfer or request, not here: this runs in the
  // worker's start-up, which the launcher's UI thread waits for, and the launcher's worker makes
  // its first request only once the main window has shown its first frame, so the loading of
  // libcurl's libraries never runs beside the window's making.
  tracePath_ = NormalizePath(config_.saveDir, true) + "dltrace.log";
  MakeDirs(config_.saveDir);
  // A FIFO in the trace's place must not hold the worker (and the window waiting for it).
  int fd = base::OpenForWriting(tracePath_, false);
  // Told once, though the report sender's own manager finds the same file.
  static std::atomic<bool> told{false};
  if (fd >= 0) {
    close(fd);
  } else if (!told.exchange(true)) {
    QM_LOG(kWarning, "downloader: %s cannot be written (%s); no download trace this run",
           tracePath_.c_str(), std::strerror(errno));
  }
}

CURLM* Downloader::Multi() {
  if (!multi_) {
    multi_ = Curl().multi_init();
    Curl().multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  }
  return multi_;
}

uint32_t Downloader::RawTick() const { return config_.nowMs ? config_.nowMs() : BootTimeMs(); }

void Downloader::UseGateServers() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  activeServers_ = gateServers_;
}

void Downloader::UseResourceServers() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  activeServers_ = resourceServers_;
}

void Downloader::SetResourceServers(const std::vector<std::string>& servers) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  std::vector<std::string> configured =
      host_ ? host_->ConfiguredContentServers() : std::vector<std::string>();
  resourceServers_ = configured.empty() ? servers : configured;
}

std::string Downloader::JoinUrl(const std::string& base, const std::string& path) {
  if (base.empty()) return path;
  if (base.back() == '/') return base + path;
  return base + "/" + path;
}

std::string Downloader::ResourceUrl(const std::string& base, const std::string& path) {
  return JoinUrl(base, EncodeUrlPath(path));
}

void Downloader::AppendTrace(const std::string& line) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (tracePath_.empty()) return;
  int fd = base::OpenForWriting(tracePath_, true);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

// Only https leaves the machine; plain http is for the local test servers.
bool Downloader::UrlAllowed(const std::string& url) const {
  // libcurl would read the text only up to it, and ask for something else.
  if (url.find('\0') != std::string::npos) return false;
  if (strncasecmp(url.c_str(), "https://", 8) == 0) return true;
  return config_.allowLoopbackHttp && strncasecmp(url.c_str(), "http://", 7) == 0 &&
         IsLoopbackHost(url, 7);
}

void Downloader::ApplySecurity(CURL* h) const {
  Curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config_.caFile.empty()) Curl().easy_setopt(h, CURLOPT_CAINFO, config_.caFile.c_str());
  const char* protocols = config_.allowLoopbackHttp ? "http,https" : "https";
  Curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  Curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  Curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

void Downloader::FillHandlePool() {
  if (handlePool_.empty()) {
    for (int i = 0; i < config_.maxActiveTransfers; ++i) {
      CURL* h = Curl().easy_init();
      if (!h) break;
      Curl().easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
      Curl().easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
      ApplySecurity(h);
      Curl().easy_setopt(h, CURLOPT_PRIVATE, this);
      Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, TransferCallbacks::Write);
      Curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, TransferCallbacks::Header);
      Curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, config_.transferConnectTimeoutMs);
      Curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      Curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, TransferCallbacks::Progress);
      Curl().easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
      Curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
      Curl().easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
      handlePool_.push_back(h);
    }
  }
}

CURL* Downloader::TakePooledHandle() {
  FillHandlePool();
  if (handlePool_.empty()) return nullptr;
  CURL* h = handlePool_.front();
  handlePool_.pop_front();
  return h;
}

size_t Downloader::ActivePartCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return activeTasks_.size();
}

// The player's limit for all transfers together, in bytes per second (0: none).
int64_t Downloader::TotalLimit() const {
  int kbps = host_->SpeedLimitKBps(speedMode_);
  return kbps > 0 ? static_cast<int64_t>(kbps) * kBytesPerKB : 0;
}

void Downloader::AddDoneBytes(int64_t bytes) {
  doneBytes_ += bytes;
  if (doneBytes_ < 0) doneBytes_ = 0;
  progressUnreported_ = true;
  if (paused_) return;
  // Bytes taken back (their write failed) are shown at once: the bar must not stay ahead.
  if (bytes < 0 || pollTick_ - lastProgressTick_ >= kProgressIntervalMs ||
      doneBytes_ >= totalBytes_) {
    ReportProgress();
  }
}

// Bytes count as done when they arrive, and their writes follow (a large part's on the disk
// writer, seconds later on a slow disk). A write that failed sends the part back to its first
// unwritten byte, so the part's bytes before it are exactly those on the disk: what was counted
// past it never reached the disk (on a full disk the space still needed, and the progress, would
// claim it), and a write cut short may have stored some of the bytes not yet counted.
void Downloader::CountWrittenAfterFailure(int64_t counted, const DownloadTask& task) {
  if (task.next != counted) AddDoneBytes(task.next - counted);
}

// Bytes that came after the last report are reported once the interval has passed, also when
// nothing comes after them: a server that stops sending, or a transfer that stalls, would
// otherwise leave the player's bar behind what is on disk for as long as it lasts.
void Downloader::ReportDueProgress() {
  if (progressUnreported_ && !paused_ && pollTick_ - lastProgressTick_ >= kProgressIntervalMs) {
    ReportProgress();
  }
}

void Downloader::ReportProgress() {
  lastProgressTick_ = pollTick_;
  progressUnreported_ = false;
  host_->NotifyDownloadProgress(totalBytes_, doneBytes_);
}

void Downloader::BeginBatch(int64_t totalBytes) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  totalBytes_ = totalBytes;
  batchStartTick_ = RawTick();
  RestartSpeedWindow();
}

void Downloader::DownloadFile(const std::string& path, const std::string& localFile,
                              const std::string& md5, int64_t size, DownloadDoneCallback onDone,
                              DownloadProgressCallback onProgress, int user, int attempt,
                              int serverIndex) {
  DownloadRequest request;
  request.path = path;
  request.localFile = localFile;
  request.md5 = md5;
  request.size = size;
  request.onDone = onDone;
  request.onProgress = onProgress;
  request.user = user;
  StartFile(request, attempt, serverIndex);
}

void Downloader::StartFile(const DownloadRequest& request, int attempt, int serverIndex) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  const std::string& path = request.path;
  const std::string& localFile = request.localFile;
  const std::string& md5 = request.md5;
  const int64_t size = request.size;
  const DownloadDoneCallback onDone = request.onDone;
  const int user = request.user;
  const std::string record = ResumeRecordPath(localFile, request.record);
  auto done = [&](int code, const std::string& message) {
    if (onDone) onDone(user, code, path, message);
  };
  if (activeServers_.empty()) return done(DownloadResult::Failed, "DownloadFile URL is empty");
  if (size < 0) {
    AppendTrace(path + ":invalid size:" + std::to_string(size));
    return done(DownloadResult::Failed, "invalid size:" + std::to_string(size));
  }
  if (size > kMaxFileSize) {
    QM_LOG(kError, "download: %s is %lld bytes, over the %lld GiB a file may have; not fetched",
           path.c_str(), static_cast<long long>(size), static_cast<long long>(kMaxFileSize >> 30));
    AppendTrace(path + ":too large:" + std::to_string(size));
    return done(DownloadResult::Failed, "too large:" + std::to_string(size));
  }
  if (size == 0) {
    // An empty file is only right when the map says so; anything else must not empty a game file.
    if (!md5.empty() && md5 != kEmptyMd5) {
      AppendTrace(path + ":" + md5 + "!=" + kEmptyMd5);
      return done(DownloadResult::ChecksumFailed, "check md5 error");
    }
    if (!files_.CreateEmpty(localFile, record)) {
      return done(DownloadResult::StartFailed,
                  "open:(" + localFile + ") failed,errno:" + std::to_string(errno));
    }
    return done(DownloadResult::Ok, "");
  }

  auto old = partLists_.find(localFile);
  if (old != partLists_.end()) {
    old->second->ended = true;
    partLists_.erase(old);
  }
  auto job = std::make_shared<DownloadFileJob>();
  job->path = path;
  job->localFile = localFile;
  job->record = record;
  job->md5 = md5;
  job->size = size;
  job->onDone = onDone;
  job->onProgress = request.onProgress;
  job->user = user;

  PartList ranges;
  switch (files_.BeginFile(*job, config_.partSize, ranges)) {
    case FileAssembler::Start::kComplete:
      AddDoneBytes(size);
      host_->SetRecordedDownloadSize(doneBytes_);
      return done(DownloadResult::Ok, "");
    case FileAssembler::Start::kResume:
      partLists_[localFile] = job;
      for (const PartRange& r : ranges) {
        QueuePart(job, r.index, r.begin, r.end, attempt, serverIndex);
      }
      files_.StartHashing(*job, true);
      AddDoneBytes(job->bytesFromEarlierRuns);
      host_->SetRecordedDownloadSize(doneBytes_);
      return;
    case FileAssembler::Start::kFresh:
      break;
    case FileAssembler::Start::kStopped:
      // The player has left and the worker takes no further step: nothing is told, nothing
      // queued; the next start asks for the file again.
      return;
  }
  partLists_[localFile] = job;
  if (md5.empty()) {
    QueuePart(job, 0, 0, size - 1, attempt, serverIndex);
    return;
  }
  int parts = PartCount(size, config_.partSize);
  for (int i = 0; i < parts; ++i) {
    QueuePart(job, i, PartBegin(i, config_.partSize), PartEnd(i, size, config_.partSize), attempt,
              serverIndex);
  }
  files_.StartHashing(*job, false);
}

void Downloader::DownloadFiles(std::unique_ptr<DownloadSource> files) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (files) sources_.push_back(std::move(files));
  PullFiles();
}

void Downloader::PullFiles() {
  // A file that reports at once may queue more from its callback: the outer call takes them.
  if (pulling_) return;
  pulling_ = true;
  const size_t ahead = kPartsAheadPerTransfer * static_cast<size_t>(config_.maxActiveTransfers);
  while (running_ && !sources_.empty() && pendingTasks_.size() < ahead) {
    DownloadRequest request;
    if (!sources_.front()->Next(request)) {
      sources_.pop_front();
      continue;
    }
    StartFile(request, 0, 0);
  }
  pulling_ = false;
}

void Downloader::QueuePart(const std::shared_ptr<DownloadFileJob>& job, int index, int64_t begin,
                           int64_t end, int attempt, int serverIndex) {
  auto task = std::make_unique<DownloadTask>();
  task->job = job;
  task->partIndex = index;
  task->next = begin;
  task->end = end;
  task->attempt = attempt;
  task->serverIndex = serverIndex;
  task->lastFlushTick = RawTick() % kTickModulus;
  RegisterPart(task.get());
  pendingTasks_.push_back(std::move(task));
}

void Downloader::RegisterPart(DownloadTask* task) {
  task->job->parts.push_back(PartRange{task->partIndex, task->next, task->end});
}

int Downloader::RemovePart(DownloadTask* task) {
  PartList& parts = task->job->parts;
  auto it = std::find_if(parts.begin(), parts.end(),
                         [&](const PartRange& r) { return r.index == task->partIndex; });
  if (it != parts.end()) parts.erase(it);
  return static_cast<int>(parts.size());
}

const DownloadTask* Downloader::RunningPart(const DownloadFileJob& job, int partIndex) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const TaskPtr& task : activeTasks_) {
    if (task->job.get() == &job && task->partIndex == partIndex) return task.get();
  }
  return nullptr;
}

// The disk writer finishes a part's last blocks after the part's last data callback, so a file
// whose other parts receive nothing (stalled, or waiting for a slot) would not move its hash on
// until the part is collected: each pass looks once more.
void Downloader::AdvanceRunningHashes() {
  std::vector<DownloadFileJob*> jobs;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TaskPtr& task : activeTasks_) {
      DownloadFileJob* job = task->job.get();
      if (job->hash && std::find(jobs.begin(), jobs.end(), job) == jobs.end()) jobs.push_back(job);
    }
  }
  for (DownloadFileJob* job : jobs) files_.AdvanceHash(*job, nullptr);
}

bool Downloader::IsActive(DownloadTask* task) {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(activeTasks_.begin(), activeTasks_.end(),
                     [task](const TaskPtr& t) { return t.get() == task; });
}

void Downloader::ApplyPendingLimitChanges() {
  std::vector<int> modes;
  {
    std::lock_guard<std::mutex> guard(limitLock_);
    modes.swap(pendingLimitModes_);
  }
  for (int mode : modes) ApplyLimitNow(mode);
}

bool Downloader::WithinBudget(int64_t bytes) const {
  if (limit_ <= 0) return true;
  int64_t elapsed = static_cast<uint32_t>(RawTick() - paceStartTick_);
  return pacedBytes_ + bytes <= limit_ * (elapsed + kPaceBurstMs) / 1000 || pacedBytes_ == 0;
}

void Downloader::ReleaseThrottled() {
  if (paused_ || !WithinBudget(0)) return;
  std::vector<CURL*> release;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (TaskPtr& task : activeTasks_) {
      if (task->throttled && task->handle) {
        task->throttled = false;
        release.push_back(task->handle);
      }
    }
  }
  // Outside the lock: unpausing hands the held data to the write callback at once.
  for (CURL* handle : release) Curl().easy_pause(handle, CURLPAUSE_CONT);
}

// Each running transfer's receive limit is its share of the player's limit, set again whenever the
// number of running transfers changes (also when one ends while its wave goes on), so one
// transfer alone gets the whole limit.
void Downloader::ShareLimit() {
  std::lock_guard<std::mutex> guard(lock_);
  const auto running =
      static_cast<int64_t>(std::count_if(activeTasks_.begin(), activeTasks_.end(),
                                         [](const TaskPtr& task) { return !task->transferEnded; }));
  if (running == sharedAmong_) return;
  sharedAmong_ = running;
  if (limit_ <= 0 || running == 0) return;
  const int64_t share = std::max<int64_t>(1, limit_ / running);
  for (TaskPtr& task : activeTasks_) {
    if (!task->handle || task->transferEnded) continue;
    task->receiveLimit = share;
    Curl().easy_setopt(task->handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(share));
  }
}

std::vector<int64_t> Downloader::ReceiveLimits() const {
  std::vector<int64_t> limits;
  std::lock_guard<std::mutex> guard(lock_);
  for (const TaskPtr& task : activeTasks_) {
    if (!task->transferEnded) limits.push_back(task->receiveLimit);
  }
  return limits;
}

// Transfers libcurl reports ended are noted at once, so the limit is shared again among the ones
// still running; with Refill::kWave they are handled only once the whole wave has ended.
void Downloader::NoteEndedTransfers() {
  bool ended = false;
  int left = 0;
  while (CURLMsg* msg = Curl().multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    endedTransfers_.emplace_back(msg->easy_handle, msg->data.result);
    std::lock_guard<std::mutex> guard(lock_);
    for (TaskPtr& task : activeTasks_) {
      if (task->handle == msg->easy_handle) task->transferEnded = true;
    }
    ended = true;
  }
  if (ended) ShareLimit();
}

void Downloader::Poll() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  ApplyPendingLimitChanges();
  if (!running_ || (pendingTasks_.empty() && activeTasks_.empty() && verifyingTasks_.empty() &&
                    flushingTasks_.empty() && sources_.empty())) {
    files_.ReleaseSpareBuffers();  // nothing to receive: the spare buffers' memory goes back
    return;
  }
  pollTick_ = RawTick() % kTickModulus;
  ReportDueProgress();
  SnapshotReceived();
  AdvanceRunningHashes();
  CheckVerifyingFiles();
  CheckFlushedFiles();

  const bool eachEnd = config_.refill == DownloaderConfig::Refill::kEachEnd;
  const uint32_t start = RawTick();
  int idlePasses = 0;
  // One round moves the transfers until the wave (or, with Refill::kEachEnd, one transfer) has
  // ended, collects what ended and refills the slots. Rounds follow one another within the call
  // while they keep finding work and the busy budget lasts, so small files are not held to one
  // refill per tick; idle passes count over the whole call.
  for (;;) {
    ReleaseThrottled();
    int stillRunning = 0;
    Curl().multi_perform(Multi(), &stillRunning);
    NoteEndedTransfers();
    const int wave = static_cast<int>(ActivePartCount());
    while (running_ && stillRunning != 0) {
      if (eachEnd && stillRunning < wave) break;
      ReleaseThrottled();
      PrepareUpcomingFiles();
      int ready = 0;
      if (Curl().multi_wait(multi_, nullptr, 0, 1, &ready) != CURLM_OK) return;
      if (ready > 0) {
        Curl().multi_perform(multi_, &stillRunning);
        NoteEndedTransfers();
      } else if (++idlePasses > kMaxIdlePasses) {
        if (!eachEnd) return;
        break;
      }
    }
    // With Refill::kWave, finished transfers are collected once the whole wave has ended.
    const bool collect = running_ && (stillRunning == 0 || eachEnd);
    if (collect) CollectFinished();
    StartPendingParts();
    ShareLimit();
    if (!collect || !running_ || idlePasses > kMaxIdlePasses || ActivePartCount() == 0 ||
        static_cast<uint32_t>(RawTick() - start) >= kPollBusyBudgetMs) {
      return;
    }
    CheckVerifyingFiles();
  }
}

void Downloader::CollectFinished() {
  NoteEndedTransfers();
  while (running_ && !endedTransfers_.empty()) {
    const auto [handle, result] = endedTransfers_.front();
    endedTransfers_.pop_front();
    OnTransferDone(handle, result);
  }
}

void Downloader::StartPendingParts() {
  if (connectionsStalled_) {
    // The running transfers end at their next progress call; until then nothing joins them.
    if (ActivePartCount() > 0) return;
    DropStalledConnections();
  }
  const int64_t limit = TotalLimit();
  if (limit != limit_) {
    limit_ = limit;
    sharedAmong_ = 0;
  }
  PullFiles();
  while (running_ && !paused_ && !pendingTasks_.empty() &&
         ActivePartCount() < static_cast<size_t>(config_.maxActiveTransfers) &&
         flushingTasks_.size() < static_cast<size_t>(config_.maxFilesFlushing)) {
    TaskPtr task = std::move(pendingTasks_.front());
    pendingTasks_.pop_front();
    if (task->job->ended) {
      ReleaseTransfer(task.get());
      continue;
    }
    if (activeTasks_.empty()) {
      // Time with nothing running is no budget for a burst afterwards; a debt is kept.
      const int64_t elapsed = static_cast<uint32_t>(RawTick() - paceStartTick_);
      const int64_t allowed = limit_ * elapsed / 1000;
      pacedBytes_ = limit_ > 0 ? std::max<int64_t>(0, pacedBytes_ - allowed) : 0;
      paceStartTick_ = RawTick();
    }
    std::string error;
    if (StartTask(task.get(), error)) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        activeTasks_.push_back(std::move(task));
      }
      PullFiles();
      continue;
    }
    if (++task->attempt >= config_.attemptsPerServer) {
      task->attempt = 0;
      ++task->serverIndex;
    }
    if (task->serverIndex >= static_cast<int>(activeServers_.size())) {
      ReportFile(task.get(), DownloadResult::StartFailed, error);
    } else {
      pendingTasks_.push_back(std::move(task));
    }
  }
}

void Downloader::DropStalledConnections() {
  connectionsStalled_ = false;
  // No transfer is in it (each was removed as it ended); the handles stay in the pool.
  if (multi_) Curl().multi_cleanup(multi_);
  multi_ = nullptr;
}

void Downloader::PrepareUpcomingFiles() {
  size_t looked = 0;
  for (const TaskPtr& task : pendingTasks_) {
    if (++looked > static_cast<size_t>(config_.maxActiveTransfers)) break;
    if (!task->job->ended) files_.PrepareFile(*task->job);
  }
}

bool Downloader::StartTask(DownloadTask* task, std::string& error) {
  ReleaseTransfer(task);
  DownloadFileJob& job = *task->job;
  if (task->serverIndex < 0 || task->serverIndex >= static_cast<int>(activeServers_.size())) {
    error = "no server";
    return false;
  }
  if (!files_.BeginAttempt(task)) {
    char text[600];
    snprintf(text, sizeof text, "open:(%s) failed,errno:%d", job.localFile.c_str(), errno);
    error = text;
    return false;
  }
  std::string url = ResourceUrl(activeServers_[task->serverIndex], job.path);
  if (!UrlAllowed(url)) {
    error = "url not allowed:" + url;
    ReleaseTransfer(task);
    return false;
  }
  task->handle = TakePooledHandle();
  if (!task->handle) {
    error = "start task failed";
    AppendTrace("start task failed:" + job.path + ":no transfer handle");
    ReleaseTransfer(task);
    return false;
  }
  if (host_->UseWebExtraParam()) url += "?t=" + std::to_string(pollTick_);
  char range[64];
  snprintf(range, sizeof range, "%" PRId64 "-%" PRId64, task->next, task->end);
  task->errorBuffer[0] = '\0';
  // A part rewrites its record a second into its transfer at the earliest, so small files that
  // arrive at once never write one.
  task->lastFlushTick = pollTick_;
  task->attemptStart = task->next;
  task->transferEnded = false;
  task->lastDataTick = RawTick();
  if (activeTasks_.empty()) lastDataTick_ = task->lastDataTick;
  task->throttled = false;
  task->responseChecked = false;
  task->discardBody = false;
  task->discarded = 0;
  task->contentRangeStart = task->contentRangeTotal = -1;
  task->buffer.clear();
  CURL* h = task->handle;
  Curl().easy_setopt(h, CURLOPT_URL, url.c_str());
  Curl().easy_setopt(h, CURLOPT_WRITEDATA, task);
  Curl().easy_setopt(h, CURLOPT_HEADERDATA, task);
  Curl().easy_setopt(h, CURLOPT_XFERINFODATA, task);
  Curl().easy_setopt(h, CURLOPT_RANGE, range);
  // Its share of the limit among the transfers running once it has started; ShareLimit adjusts
  // every share when that number changes.
  int64_t running = 1;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TaskPtr& other : activeTasks_) running += other->transferEnded ? 0 : 1;
  }
  const int64_t share = limit_ > 0 ? std::max<int64_t>(1, limit_ / running) : 0;
  task->receiveLimit = share;
  Curl().easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(share));
  sharedAmong_ = 0;
  // libcurl cannot hold a multiplexed HTTP/2 stream to its own receive limit (reading the shared
  // connection for one stream takes in the others' data too), so a limited part gets a
  // connection of its own, read a fraction of a second's worth at a time. libcurl reads the
  // version as a long, and an enumerator passed through `...` arrives as an int.
  Curl().easy_setopt(h, CURLOPT_HTTP_VERSION,
                     static_cast<long>(share > 0 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS));
  Curl().easy_setopt(h, CURLOPT_BUFFERSIZE,
                     share > 0 ? std::clamp<long>(static_cast<long>(share / kLimitedReadsPerSecond),
                                                  kMinReceiveBuffer, kReceiveBuffer)
                               : kReceiveBuffer);
  // Parts of one file share the connection by weight, the earliest the most: the file then
  // arrives nearly in order and is hashed from memory, while every later part still moves.
  int earlier = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TaskPtr& other : activeTasks_) {
      if (other->job == task->job && other->partIndex < task->partIndex) ++earlier;
    }
  }
  Curl().easy_setopt(
      h, CURLOPT_STREAM_WEIGHT,
      kMaxStreamWeight >> (kStreamWeightShift * std::min(earlier, kMaxStreamWeightSteps)));
  Curl().easy_setopt(h, CURLOPT_ERRORBUFFER, task->errorBuffer);
  Curl().multi_add_handle(Multi(), h);
  return true;
}

size_t Downloader::OnHeader(DownloadTask* task, const char* data, size_t bytes) {
  std::string line(data, bytes);
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response (after a redirect or an interim reply): forget the last one's range.
    task->contentRangeStart = task->contentRangeTotal = -1;
  } else if (strncasecmp(line.c_str(), "content-range:", 14) == 0) {
    long long first = -1, last = -1, total = -1;
    if (sscanf(line.c_str() + 14, " bytes %lld-%lld/%lld", &first, &last, &total) >= 2) {
      task->contentRangeStart = first;
      task->contentRangeTotal = total;
    }
  }
  return bytes;
}

size_t Downloader::OnWriteData(DownloadTask* task, const char* data, size_t bytes) {
  if (!running_ || !task) return 0;
  if (!IsActive(task)) {
    AppendTrace("non work task:" + std::to_string(task->fd) +
                ":begin:" + std::to_string(task->next) + ":end:" + std::to_string(task->end));
    return 0;
  }
  if (task->job->ended) return 0;
  if (!task->responseChecked) {
    task->responseChecked = true;
    long status = 0;
    Curl().easy_getinfo(task->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 && status != 206) {
      // An error page is not file data; the status fails the attempt when the transfer ends.
      task->discardBody = true;
    } else if (status == 206 ? task->contentRangeStart != task->next : task->next != 0) {
      // A server that ignores or misreads Range would put other bytes at this offset.
      AppendTrace("range refused:" + task->job->path + ":" + std::to_string(status) + ":begin:" +
                  std::to_string(task->next) + ":got:" + std::to_string(task->contentRangeStart));
      return 0;
    }
  }
  if (task->discardBody) {
    task->discarded += static_cast<int64_t>(bytes);
    return task->discarded > kMaxDiscardedBody ? 0 : bytes;
  }

  int64_t n = static_cast<int64_t>(bytes);
  if (task->next + n > task->end) n = task->end - task->next + 1;
  if (n <= 0) return 0;
  // libcurl lets a transfer read far ahead of its receive limit in bursts (and small parts
  // finish inside one burst), so the limit is also kept here; libcurl holds the data meanwhile.
  if (!WithinBudget(n)) {
    task->throttled = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  pacedBytes_ += n;
  receivedBytes_ += n;
  task->lastDataTick = lastDataTick_ = RawTick();
  const bool flushTime = pollTick_ - task->lastFlushTick >= 1000 || task->next + n > task->end;
  const int64_t counted = task->next;
  if (!files_.Receive(task, data, static_cast<size_t>(n), flushTime)) {
    CountWrittenAfterFailure(counted, *task);
    return 0;
  }
  AddDoneBytes(n);
  if (flushTime) {
    task->lastFlushTick = pollTick_;
    // The last outstanding range of a file needs no record update on completion: the record is
    // deleted as soon as the file's MD5 is checked, and a file cut short is caught by that check.
    if (!task->Complete() || task->job->parts.size() > 1) {
      files_.Checkpoint(task);
    }
  }
  return static_cast<size_t>(n);
}

int Downloader::OnTransferProgress(DownloadTask* task) {
  if (!running_) return 1;
  if (!task || !task->handle || !IsActive(task)) return 0;
  if (connectionsStalled_) {
    AppendTrace("ended with the stalled connections:" + task->job->path +
                ":begin:" + std::to_string(task->next) + ":end:" + std::to_string(task->end));
    return 1;  // retried like any other attempt, once the connections are new
  }
  if (Stalled(task)) {
    AppendTrace("stalled:" + task->job->path + ":begin:" + std::to_string(task->next) +
                ":end:" + std::to_string(task->end));
    QM_LOG(kWarning,
           "download: nothing has arrived for %ld s on any transfer (%s stalled at byte %lld); "
           "the transfers start again on new connections",
           config_.lowSpeedSeconds, task->job->path.c_str(), static_cast<long long>(task->next));
    connectionsStalled_ = true;
    return 1;  // the attempt fails and is retried like any other
  }
  if (!task->job->onProgress) return 0;
  curl_off_t speed = 0;
  if (Curl().easy_getinfo(task->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) return 0;
  currentFile_ = task->job->localFile;
  task->job->onProgress(task->job->user, static_cast<double>(speed));
  return 0;
}

bool Downloader::Stalled(const DownloadTask* task) const {
  if (paused_ || task->throttled) return false;
  const uint32_t now = RawTick();
  const auto stallMs = static_cast<uint32_t>(config_.lowSpeedSeconds * 1000);
  return now - task->lastDataTick >= stallMs && now - lastDataTick_ >= stallMs;
}

size_t TransferCallbacks::Write(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<DownloadTask*>(user);
  if (!task || !task->handle) return 0;
  return OwnerOf(task->handle)->OnWriteData(task, data, size * count);
}

size_t TransferCallbacks::Header(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<DownloadTask*>(user);
  if (!task || !task->handle) return size * count;
  return OwnerOf(task->handle)->OnHeader(task, data, size * count);
}

int TransferCallbacks::Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* task = static_cast<DownloadTask*>(user);
  if (!task || !task->handle) return 0;
  return OwnerOf(task->handle)->OnTransferProgress(task);
}

void Downloader::OnTransferDone(CURL* handle, CURLcode result) {
  TaskPtr task;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = activeTasks_.begin(); it != activeTasks_.end(); ++it) {
      if ((*it)->handle == handle) {
        task = std::move(*it);
        activeTasks_.erase(it);
        break;
      }
    }
  }
  if (!task) {
    AppendTrace("handle task but not found:" +
                std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))));
    return;
  }
  long status = 0;
  Curl().easy_getinfo(task->handle, CURLINFO_RESPONSE_CODE, &status);
  // The job outlives the part: a retry moves the part away, and the file's other parts hold it.
  std::shared_ptr<DownloadFileJob> job = task->job;
  // A write that failed after the last byte arrived ends the attempt just as one that failed while
  // data was still coming: with libcurl's write error, whichever happened first.
  const int64_t counted = task->next;
  if (!job->ended && task->fd >= 0 && !files_.EndAttempt(task.get())) {
    CountWrittenAfterFailure(counted, *task);
    if (result == CURLE_OK) result = CURLE_WRITE_ERROR;
  }
  ReleaseTransfer(task.get());
  if (job->ended) return;  // replaced or reported: the part is dropped

  bool failed = (result != CURLE_OK || (status != 200 && status != 206)) && !task->Complete();
  if (failed) {
    if (Retry(task)) return;
    std::string message = std::to_string(static_cast<int>(result)) + "," + std::to_string(status);
    if (task->errorBuffer[0]) message += std::string(",") + task->errorBuffer;
    // Why the local file could not be written (a full disk), as the open failure's message says.
    if (result == CURLE_WRITE_ERROR && job->writeError != 0)
      message += ",errno:" + std::to_string(job->writeError);
    AppendTrace(job->path + ":" + message);
    return ReportFile(task.get(), DownloadResult::TransferFailed, message);
  }
  const PartCheck check = CheckFinishedPart(task.get());
  EndPart(std::move(task), check);
}

void Downloader::EndPart(TaskPtr task, PartCheck check) {
  switch (check) {
    case PartCheck::kFileVerified:
      return FlushFile(std::move(task));
    case PartCheck::kOtherPartsLeft:
      return;  // the part is done; the file reports with its last part
    case PartCheck::kHashPending:
      verifyingTasks_.push_back(std::move(task));
      return;
    case PartCheck::kChecksumFailed:
      return RetryAfterChecksumError(std::move(task));
    case PartCheck::kIncomplete:
      if (Retry(task)) return;
      return ReportFile(
          task.get(), DownloadResult::Failed,
          "incomplete:" + std::to_string(task->next) + "-" + std::to_string(task->end));
  }
}

// Moves the part to the end of the queue for another attempt; false (the part stays with the
// caller) when no server is left.
bool Downloader::Retry(TaskPtr& task) {
  // An attempt that moved the part forward costs no retry: a slow or flaky server still finishes.
  if (task->next <= task->attemptStart && ++task->attempt >= config_.attemptsPerServer) {
    task->attempt = 0;
    ++task->serverIndex;
  }
  if (task->serverIndex >= static_cast<int>(activeServers_.size())) return false;
  pendingTasks_.push_back(std::move(task));
  return true;
}

Downloader::PartCheck Downloader::CheckFinishedPart(DownloadTask* task) {
  DownloadFileJob& job = *task->job;
  if (!task->Complete()) {
    AppendTrace(job.path + ":" + std::to_string(task->next) + "<=" + std::to_string(task->end));
    return PartCheck::kIncomplete;
  }
  if (RemovePart(task) > 0) {
    files_.AdvanceHash(job, nullptr);
    return PartCheck::kOtherPartsLeft;
  }
  if (job.md5.empty()) return PartCheck::kFileVerified;
  return VerifyFile(task);
}

Downloader::PartCheck Downloader::VerifyFile(DownloadTask* task) {
  switch (files_.Verify(*task->job)) {
    case FileAssembler::Verdict::kMatches:
      return PartCheck::kFileVerified;
    case FileAssembler::Verdict::kPending:
      return PartCheck::kHashPending;
    case FileAssembler::Verdict::kDiffers:
      break;
  }
  return PartCheck::kChecksumFailed;
}

// Files whose last part has ended wait here for the helper's digest; the worker looks once a Poll.
void Downloader::CheckVerifyingFiles() {
  if (verifyingTasks_.empty()) return;
  files_.DigestKeptFiles(verifyingTasks_, ActivePartCount() > 0);
  std::deque<TaskPtr> waiting;
  waiting.swap(verifyingTasks_);
  for (TaskPtr& task : waiting) {
    // A file cancelled or replaced meanwhile (also by a callback in this loop) is dropped.
    if (!running_ || task->job->ended) continue;
    const PartCheck check = VerifyFile(task.get());
    if (check == PartCheck::kHashPending) {
      verifyingTasks_.push_back(std::move(task));
    } else {
      EndPart(std::move(task), check);
    }
  }
}

void Downloader::FlushFile(TaskPtr task) {
  files_.BeginSync(*task->job);
  flushingTasks_.push_back(std::move(task));
}

void Downloader::CheckFlushedFiles() {
  std::deque<TaskPtr> waiting;
  waiting.swap(flushingTasks_);
  for (TaskPtr& task : waiting) {
    // A file cancelled or replaced meanwhile (also by a callback in this loop) is dropped.
    if (!running_ || task->job->ended) continue;
    int error = 0;
    switch (files_.FlushState(*task->job, &error)) {
      case FileAssembler::Flush::kPending:
        flushingTasks_.push_back(std::move(task));
        break;
      case FileAssembler::Flush::kDone:
        ReportFile(task.get(), DownloadResult::Ok, "");
        break;
      case FileAssembler::Flush::kFailed: {
        // What the page cache held may never reach the disk: nothing of the file is trusted, and
        // a later request fetches it whole.
        char text[600];
        snprintf(text, sizeof text, "sync:(%s) failed,errno:%d", task->job->localFile.c_str(),
                 error);
        AppendTrace(task->job->path + ":" + text);
        files_.Discard(*task->job);
        ReportFile(task.get(), DownloadResult::TransferFailed, text);
        break;
      }
    }
  }
}

void Downloader::RetryAfterChecksumError(TaskPtr task) {
  if (++task->attempt >= config_.attemptsPerServer) {
    task->attempt = 0;
    ++task->serverIndex;
  }
  DownloadFileJob& job = *task->job;
  if (task->serverIndex >= static_cast<int>(activeServers_.size())) {
    return ReportFile(task.get(), DownloadResult::ChecksumFailed, "check md5 error");
  }
  if (job.bytesFromEarlierRuns > 0) {
    // The record vouched for bytes the file does not hold.
    QM_LOG(kWarning,
           "download: %s did not match its MD5 after resuming from its record; fetched again whole",
           job.localFile.c_str());
  }
  files_.Discard(job);
  std::shared_ptr<DownloadFileJob> old = task->job;
  old->ended = true;
  DownloadRequest again;
  again.path = old->path;
  again.localFile = old->localFile;
  again.record = old->record;
  again.md5 = old->md5;
  again.size = old->size;
  again.onDone = old->onDone;
  again.onProgress = old->onProgress;
  again.user = old->user;
  StartFile(again, task->attempt, task->serverIndex);
  AddDoneBytes(-old->size);
  ReleaseTransfer(task.get());
}

void Downloader::ReleaseTransfer(DownloadTask* task) {
  files_.ReleaseFile(task);
  if (task->handle) {
    Curl().multi_remove_handle(multi_, task->handle);
    handlePool_.push_back(task->handle);
    task->handle = nullptr;
  }
}

void Downloader::ReportFile(DownloadTask* task, int code, const std::string& message) {
  ReleaseTransfer(task);
  DownloadFileJob& job = *task->job;
  const bool recordMayExist = job.recordMayExist;
  if (running_ && !job.ended) {
    job.ended = true;  // a file reports once, even when several of its parts fail
    auto it = partLists_.find(job.localFile);
    if (it != partLists_.end() && it->second == task->job) partLists_.erase(it);
    // Before the caller hears: it may ask for the same file again at once.
    if (code != DownloadResult::Ok) files_.RemovePlaceholder(job);
    if (job.onDone) job.onDone(job.user, code, job.path, message);
  }
  // A complete file needs its record no more (none was written for a file that arrived at once).
  if (code == DownloadResult::Ok && recordMayExist) files_.DeleteRecord(job);
}

int64_t Downloader::CancelAll(int speedMode) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  std::list<TaskPtr> active;
  {
    std::lock_guard<std::mutex> guard(lock_);
    active.swap(activeTasks_);
  }
  for (TaskPtr& task : active) {
    if (!task->job->ended) {
      // A write the disk writer has yet to fail (a full disk) is learnt of here.
      const int64_t counted = task->next;
      files_.KeepWritten(task.get());
      CountWrittenAfterFailure(counted, *task);
    }
    RemovePart(task.get());
    ReleaseTransfer(task.get());
  }
  sources_.clear();
  std::deque<TaskPtr> pending;
  pending.swap(pendingTasks_);
  for (TaskPtr& task : pending) {
    RemovePart(task.get());
    ReleaseTransfer(task.get());
  }
  verifyingTasks_.clear();  // their parts are already off their lists
  flushingTasks_.clear();
  endedTransfers_.clear();  // their handles are back in the pool
  for (auto& entry : partLists_) entry.second->ended = true;
  partLists_.clear();
  paused_ = false;
  const int64_t left = std::max<int64_t>(0, totalBytes_ - doneBytes_);
  totalBytes_ = doneBytes_ = 0;
  progressUnreported_ = false;
  speedSamples_.clear();
  lastProgressTick_ = lastSpeedTick_ = 0;
  ResetSpeedStats();
  speedMode_ = speedMode;
  // What the dropped parts brought is in their records when this returns.
  files_.FlushRecords();
  return left;
}

void Downloader::Stop() { running_ = false; }

void Downloader::Shutdown() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  running_ = false;
  paused_ = true;
  CancelAll(0);
  reportQueues_.clear();
  while (!syncHandles_.empty()) ReleaseSyncHandle(syncHandles_.front());
  for (CURL* h : handlePool_) Curl().easy_cleanup(h);
  handlePool_.clear();
}

void Downloader::ResetSpeedStats() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  currentSpeed_ = 0;
  minSpeed_ = 100000000000;
  maxSpeed_ = 0;
  minSpeedFile_.clear();
  bytesAtLastSpeed_ = 0;
  batchStartTick_ = RawTick();
  RestartSpeedWindow();
}
