// Speed statistics, speed limits and pause of the download manager.

#include <cstdio>
#include <mutex>

#include "update/download/download_task.h"
#include "update/download/downloader.h"

namespace {

// The speed is the bytes received over the last this many milliseconds: long enough to smooth the
// bursts in which data arrives, short enough to follow a change of pace within seconds.
constexpr uint32_t kSpeedWindowMs = 5000;
// How often the received count is noted for the window.
constexpr uint32_t kSpeedSnapshotMs = 250;
// A figure needs this much of a window: less says more about the bursts than about the pace.
constexpr uint32_t kMinSpeedWindowMs = 1000;
constexpr uint32_t kSpeedFigureMs = 1000;
constexpr size_t kMaxSpeedSamples = 60;
constexpr size_t kSamplesBeforeMinSpeed = 30;
constexpr int64_t kMsPerSecond = 1000;

std::string Format3(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

void Downloader::RestartSpeedWindow() {
  receivedHistory_.clear();
  receivedHistory_.emplace_back(RawTick(), receivedBytes_);
}

void Downloader::SnapshotReceived() {
  const uint32_t now = RawTick();
  if (!receivedHistory_.empty() &&
      static_cast<uint32_t>(now - receivedHistory_.back().first) < kSpeedSnapshotMs) {
    return;
  }
  receivedHistory_.emplace_back(now, receivedBytes_);
  // The window starts at the newest snapshot that is at least a window old.
  while (receivedHistory_.size() > 2 &&
         static_cast<uint32_t>(now - receivedHistory_[1].first) >= kSpeedWindowMs) {
    receivedHistory_.pop_front();
  }
}

// The figure is what arrived, not what each transfer reports: libcurl's speed of a transfer is its
// average since it started, and summing or scaling those counts transfers that have ended or wait
// for their wave as if they still received.
void Downloader::AddSpeedSample(double bytesPerSecond) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  speedSamples_.push_back(bytesPerSecond);
  while (speedSamples_.size() > kMaxSpeedSamples) speedSamples_.pop_front();
  if (paused_) return;
  if (pollTick_ - lastSpeedTick_ < kSpeedFigureMs) return;
  if (receivedHistory_.empty()) RestartSpeedWindow();
  const uint32_t now = RawTick();
  const auto [since, bytesThen] = receivedHistory_.front();
  const auto elapsed = static_cast<uint32_t>(now - since);
  if (elapsed < kMinSpeedWindowMs) return;
  lastSpeedTick_ = pollTick_;
  const int64_t speed = (receivedBytes_ - bytesThen) * kMsPerSecond / elapsed;
  // The nearest whole second: rounding down showed no time left while a second's worth remained.
  const int64_t remaining =
      (totalBytes_ >= doneBytes_ && speed > 0) ? (totalBytes_ - doneBytes_ + speed / 2) / speed : 0;
  currentSpeed_ = speed;
  if (speed < minSpeed_ && speedSamples_.size() > kSamplesBeforeMinSpeed) {
    minSpeed_ = speed;
    minSpeedFile_ = currentFile_;
  }
  if (speed > maxSpeed_) maxSpeed_ = speed;
  bytesAtLastSpeed_ = doneBytes_;
  host_->NotifyDownloadSpeed(remaining, speed);
}

namespace {

// Bytes counted since the figure recorded in "Log.json"; never negative, so a recorded size
// above the current count reads as nothing new rather than as a huge number.
int64_t NewBytes(int64_t bytesAtLastSpeed, int64_t recorded) {
  int64_t bytes = bytesAtLastSpeed - recorded;
  return bytes > 0 ? bytes : 0;
}

}  // namespace

void Downloader::ReportSpeed(const std::string& actionType) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (currentSpeed_ <= 0) return;
  int64_t bytes = NewBytes(bytesAtLastSpeed_, host_->RecordedDownloadSize());
  uint32_t elapsedMs = RawTick() - batchStartTick_;
  int64_t seconds = static_cast<int64_t>(static_cast<float>(elapsedMs) * 0.001f);
  double average = seconds != 0 ? static_cast<double>(bytes) / static_cast<double>(seconds)
                                : static_cast<double>(currentSpeed_);
  host_->TrackLauncherEvent("", Format3(static_cast<float>(average) / 1048576.0f),
                            Format3(static_cast<float>(bytes) / 1073741824.0f), actionType, "",
                            true);
}

void Downloader::ReportDownloadStats(const std::string& actionId, const std::string& eventName,
                                     bool onlyWithSpeed) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (currentSpeed_ <= 0 && onlyWithSpeed) return;
  int64_t bytes = NewBytes(bytesAtLastSpeed_, host_->RecordedDownloadSize());
  uint32_t elapsedMs = RawTick() - batchStartTick_;
  int64_t seconds = static_cast<int64_t>(elapsedMs / 1000);
  double average = seconds > 0 ? static_cast<double>(bytes) / static_cast<double>(seconds)
                               : static_cast<double>(currentSpeed_);
  std::string speedText = Format3(static_cast<float>(average) / 1048576.0f);
  std::string sizeText = Format3(static_cast<float>(bytes) / 1073741824.0f);
  std::string secondsText = std::to_string(seconds);
  host_->RecordDownloadStats(average, bytesAtLastSpeed_, seconds);
  host_->TrackLauncherDetail(actionId, speedText, sizeText, secondsText);
  host_->TrackAttribution(eventName, speedText, sizeText, secondsText);
}

void Downloader::ApplySpeedLimit(int mode) {
  // The settings window calls this on the UI thread; the transfer handles belong to the worker,
  // which picks the change up at its next Poll.
  std::lock_guard<std::mutex> guard(limitLock_);
  pendingLimitModes_.push_back(mode);
}

void Downloader::ApplyLimitNow(int mode) {
  if (mode != speedMode_) return;
  limit_ = TotalLimit();
  paceStartTick_ = RawTick();
  pacedBytes_ = 0;
  // Every running transfer gets its share of the new limit at once.
  sharedAmong_ = 0;
  ShareLimit();
  ReleaseThrottled();
  speedSamples_.clear();
  // What arrived under the old limit says nothing of the new pace.
  RestartSpeedWindow();
}

std::vector<CURL*> Downloader::ActiveHandles() const {
  std::vector<CURL*> handles;
  std::lock_guard<std::mutex> guard(lock_);
  for (const TaskPtr& task : activeTasks_) {
    if (task->handle) handles.push_back(task->handle);
  }
  return handles;
}

void Downloader::TogglePause() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (paused_) return Resume();
  paused_ = true;
  for (CURL* handle : ActiveHandles()) Curl().easy_pause(handle, CURLPAUSE_ALL);
  host_->NotifyDownloadPaused(true);
  ReportSpeed("pause");
  ReportDownloadStats("15", "click_launch_pause_game", true);
}

void Downloader::Resume() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  paused_ = false;
  // Time spent paused is no budget for a burst afterwards.
  paceStartTick_ = RawTick();
  pacedBytes_ = 0;
  // Nor is it a stall.
  lastDataTick_ = RawTick();
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (TaskPtr& task : activeTasks_) {
      task->throttled = false;
      task->lastDataTick = lastDataTick_;
    }
  }
  // Unpausing may hand held data to the write callback at once, which looks at the active list:
  // the handles are collected under the lock and unpaused outside it.
  for (CURL* handle : ActiveHandles()) Curl().easy_pause(handle, CURLPAUSE_CONT);
  ResetSpeedStats();
  host_->TrackLauncherDetail("16", "", "", "");
  host_->TrackAttribution("click_launch_continue_download_game", "", "", "");
  host_->NotifyDownloadPaused(false);
}
