#include "browser/runtime/frame_decoder.h"

#include <time.h>

#include <chrono>
#include <vector>

#include "base/resident_pages.h"
#include "browser/runtime/base64.h"
#include "browser/runtime/paint_frame.h"
#include "browser/runtime/runtime_log.h"

namespace cef_runtime {
namespace {

int64_t ThreadCpuMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Frames in flight at once: the one being decoded, the page's last (compared with the next),
// the one the view shows, one on its way to it.
constexpr std::size_t kKeptBuffers = 4;
// The decoded text of an odd huge frame is not kept for the frames after it.
constexpr std::size_t kMaxKeptTextBytes = 16u << 20;

}  // namespace

class FrameDecoder::Recycler : public std::enable_shared_from_this<Recycler> {
 public:
  // A frame whose pixel buffer goes back here when the last holder lets the frame go, on
  // whichever thread that is; after the decoder is gone, it is simply freed.
  std::shared_ptr<PaintFrame> MakeFrame() {
    auto* frame = new PaintFrame();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        frame->pixels = std::move(spare_.back().pixels);
        spare_.pop_back();
      }
    }
    std::weak_ptr<Recycler> recycler = weak_from_this();
    return std::shared_ptr<PaintFrame>(frame, [recycler](PaintFrame* done) {
      if (std::shared_ptr<Recycler> alive = recycler.lock()) alive->Keep(std::move(done->pixels));
      delete done;
    });
  }

 private:
  void Keep(std::vector<uint8_t> pixels) {
    if (pixels.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < kKeptBuffers) spare_.push_back({std::move(pixels), true});
  }

 public:
  // The spare buffers' pages go back to the system; the buffers stay for the frames to come,
  // which fault their pages in again as they write them.
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Spare& spare : spare_) {
      if (spare.resident) base::ReleaseResidentPages(spare.pixels.data(), spare.pixels.capacity());
      spare.resident = false;
    }
  }

  int64_t KeptBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t bytes = 0;
    for (const Spare& spare : spare_) {
      if (spare.resident) bytes += static_cast<int64_t>(spare.pixels.capacity());
    }
    return bytes;
  }

 private:
  struct Spare {
    std::vector<uint8_t> pixels;
    bool resident;  // false once its pages went back
  };

  std::mutex mutex_;
  std::vector<Spare> spare_;
};

FrameDecoder::FrameDecoder(std::chrono::milliseconds rest_time)
    : rest_time_(rest_time), recycler_(std::make_shared<Recycler>()), thread_([this] { Run(); }) {}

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
    ++counts_.submitted;
    if (stopping_) {
      replaced.emplace(std::move(job));
    } else {
      replaced.swap(waiting_);
      waiting_.emplace(std::move(job));
    }
    if (replaced) ++counts_.replaced;
  }
  wake_.notify_one();
  if (replaced && replaced->ack) replaced->ack();
}

void FrameDecoder::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !waiting_ && !busy_; });
}

FrameDecoder::Counts FrameDecoder::counts() const {
  Counts counts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    counts = counts_;
    counts.kept_bytes = kept_text_bytes_;
  }
  counts.kept_bytes += recycler_->KeptBytes();
  return counts;
}

void FrameDecoder::Run() {
  std::optional<Job> next;
  // The PNG text decoded, kept between frames for its buffer.
  std::string png;
  for (;;) {
    if (!next) {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto has_work = [this] { return stopping_ || waiting_; };
      if (!wake_.wait_for(lock, rest_time_, has_work)) {
        // The page is at rest: its next frame, whenever it comes, pays its buffers' page faults
        // once rather than the process holding several frames' worth for it meanwhile.
        lock.unlock();
        std::string().swap(png);
        ReleaseFrameDecodeScratch();
        recycler_->LetGo();
        lock.lock();
        kept_text_bytes_ = 0;
        wake_.wait(lock, has_work);
      }
      if (!waiting_) return;  // stopping with nothing to do
      next.swap(waiting_);
      busy_ = true;
    }
    Job job = std::move(*next);
    next.reset();
    std::shared_ptr<PaintFrame> frame = recycler_->MakeFrame();
    const auto started = std::chrono::steady_clock::now();
    const int64_t cpu_started = ThreadCpuMicroseconds();
    const bool decoded =
        Base64Decode(job.base64_png, png) && DecodePngFrame(png, job.premultiplied_source, *frame);
    const bool fits =
        decoded && (job.expected_width <= 0 ||
                    (frame->width == job.expected_width && frame->height == job.expected_height));
    if (fits) {
      frame->id = ++last_frame_id_;
      // Searched here, so the view paints only what changed without looking for it itself.
      if (job.previous && *job.previous) {
        frame->follows = (*job.previous)->id;
        frame->changed = FindChangedArea(**job.previous, *frame);
      }
      if (job.previous) *job.previous = frame;
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const int64_t cpu_took = ThreadCpuMicroseconds() - cpu_started;
    if (png.capacity() > kMaxKeptTextBytes) std::string().swap(png);
    if (!decoded) {
      RuntimeLog("dropping an undecodable page frame");
    } else if (!fits) {
      RuntimeLog("dropping a %dx%d page frame for a %dx%d view", frame->width, frame->height,
                 job.expected_width, job.expected_height);
      if (job.misfit) job.misfit();
    } else if (job.deliver) {
      job.deliver(std::move(frame));
    }
    {
      // The waiting frame is taken before this one is acknowledged: the acknowledgement lets
      // the browser send another, which must find the slot free rather than replace one that
      // was about to be decoded.
      std::lock_guard<std::mutex> lock(mutex_);
      counts_.decode_microseconds += took.count();
      counts_.decode_cpu_microseconds += cpu_took;
      kept_text_bytes_ = static_cast<int64_t>(png.capacity() + FrameDecodeScratchBytes());
      ++(fits ? counts_.delivered : counts_.failed);
      if (waiting_ && !stopping_) next.swap(waiting_);
    }
    if (job.ack) job.ack();
    if (!next) {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      if (!waiting_) idle_.notify_all();
    }
  }
}

}  // namespace cef_runtime
