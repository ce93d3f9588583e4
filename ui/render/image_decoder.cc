/*
 * Runs image decoding on a worker thread that shares a queue with the thread taking the results.
 * Whoever removes a job from the queue under the lock is the only one to decode it, so the
 * decoding itself runs unlocked. The done flag is then set under the lock, and one condition
 * variable serves both the idle worker and a waiting taker.
 */
#include "ui/render/image_decoder.h"

#include <algorithm>
#include <utility>

namespace ui {

class ImageDecoder::Job {
 public:
  Job(std::string bytes, std::wstring path) : bytes_(std::move(bytes)), path_(std::move(path)) {}

  // Decodes on the calling thread; the bytes are let go at once, unless the image keeps them.
  void Run() {
    image_ = DecodeBitmapFrames(bytes_, path_);
    if (image_) image_->KeepSource(std::move(bytes_));
    // Swapping with an empty string frees the buffer, which clear() need not do.
    std::string().swap(bytes_);
  }

 private:
  friend class ImageDecoder;
  std::string bytes_;
  std::wstring path_;
  std::unique_ptr<ImageInfo> image_;
  bool done_ = false;  // guarded by the decoder's lock
};

ImageDecoder::ImageDecoder() = default;

ImageDecoder::~ImageDecoder() { Stop(); }

void ImageDecoder::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  // Reset only after the join; otherwise a thread started by a later Decode would exit at once.
  stopping_ = false;
}

std::shared_ptr<ImageDecoder::Job> ImageDecoder::Decode(std::string bytes, std::wstring path) {
  auto job = std::make_shared<Job>(std::move(bytes), std::move(path));
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(job);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
  return job;
}

std::unique_ptr<ImageInfo> ImageDecoder::Take(const std::shared_ptr<Job>& job) {
  if (!job) return nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  const auto queued = std::find(queue_.begin(), queue_.end(), job);
  if (queued != queue_.end()) {
    // Not started: decoding it here is sooner than waiting for the ones before it.
    queue_.erase(queued);
    hold.unlock();
    job->Run();
    hold.lock();
    job->done_ = true;
    return std::move(job->image_);
  }
  // A job no longer queued is with the worker or already done, in which case this returns
  // immediately.
  changed_.wait(hold, [&job] { return job->done_; });
  return std::move(job->image_);
}

void ImageDecoder::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    // Tested before the queue, so jobs still waiting stay there for Take.
    if (stopping_) return;
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    hold.unlock();
    job->Run();
    hold.lock();
    job->done_ = true;
    changed_.notify_all();
  }
}

}  // namespace ui
