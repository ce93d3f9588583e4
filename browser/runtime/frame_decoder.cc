#include "browser/runtime/frame_decoder.h"

#include "browser/runtime/base64.h"
#include "browser/runtime/runtime_log.h"

namespace cef_runtime {

FrameDecoder::FrameDecoder() : thread_([this] { Run(); }) {}

FrameDecoder::~FrameDecoder() {
  std::optional<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(waiting_);
  }
  wake_.notify_all();
  thread_.join();
  if (dropped && dropped->ack) dropped->ack();
}

void FrameDecoder::Submit(Job job) {
  std::optional<Job> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      replaced.emplace(std::move(job));
    } else {
      replaced.swap(waiting_);
      waiting_.emplace(std::move(job));
    }
  }
  wake_.notify_one();
  if (replaced && replaced->ack) replaced->ack();
}

void FrameDecoder::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !waiting_ && !busy_; });
}

void FrameDecoder::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || waiting_; });
      if (!waiting_) return;  // stopping with nothing to do
      job = std::move(*waiting_);
      waiting_.reset();
      busy_ = true;
    }
    std::string png;
    auto frame = std::make_shared<PaintFrame>();
    if (!Base64Decode(job.base64_png, png) ||
        !DecodePngFrame(png, job.premultiplied_source, *frame)) {
      RuntimeLog("dropping an undecodable page frame");
    } else if (job.expected_width > 0 &&
               (frame->width != job.expected_width || frame->height != job.expected_height)) {
      RuntimeLog("dropping a %dx%d page frame for a %dx%d view", frame->width, frame->height,
                 job.expected_width, job.expected_height);
    } else if (job.deliver) {
      job.deliver(std::move(frame));
    }
    if (job.ack) job.ack();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      if (!waiting_) idle_.notify_all();
    }
  }
}

}  // namespace cef_runtime
