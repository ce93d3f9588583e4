/*
 * Passes report bodies from any thread to one background thread that sends them one at a time.
 * Send appends under the lock and wakes Run, which takes the front pair, releases the lock and
 * blocks in the transfer. Stop sets a flag, empties the queue, interrupts the transfer and joins,
 * after which Start works again.
 */
#include "analytics/report_sender.h"

#include "update/download/downloader.h"

ReportSender::~ReportSender() { Stop(); }

bool ReportSender::Start(const DownloaderConfig& config) {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_ || thread_.joinable()) return false;
  running_ = true;
  stopping_ = false;
  // std::thread keeps its own copy of the configuration, so the caller's object may go once Start
  // returns.
  thread_ = std::thread(&ReportSender::Run, this, config);
  return true;
}

void ReportSender::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    queue_.clear();
    // Stop is the one call of the download manager meant for any thread.
    if (downloader_) downloader_->Stop();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  running_ = false;
}

bool ReportSender::IsRunning() const {
  std::lock_guard<std::mutex> hold(lock_);
  return running_ && !stopping_;
}

bool ReportSender::Send(const std::string& body, const std::string& url) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_ || stopping_) return false;
    queue_.emplace_back(body, url);
  }
  wake_.notify_one();
  return true;
}

size_t ReportSender::PendingCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

void ReportSender::Run(const DownloaderConfig& config) {
  Downloader downloader;
  downloader.Init(config, nullptr);
  {
    std::lock_guard<std::mutex> hold(lock_);
    downloader_ = &downloader;
    // A Stop that came before the pointer was set found null, so its request is passed on here.
    if (stopping_) downloader.Stop();
  }
  for (;;) {
    std::pair<std::string, std::string> next;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Sent without the lock, so that Send and Stop can get in during a slow transfer.
    downloader.SendReportNow(next.first, next.second);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    downloader_ = nullptr;
  }
  // No lock needed from here: nothing else reaches this downloader any more.
  downloader.Shutdown();
}
