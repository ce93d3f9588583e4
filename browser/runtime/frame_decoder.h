#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "browser/runtime/paint_frame.h"

namespace cef_runtime {

// Decodes screencast frames off the runtime thread, so answers the runtime thread owes the
// browser never wait behind a PNG. Only the newest waiting frame is decoded: a frame replaced
// before its turn is acknowledged at once and dropped. Once frames stop coming (a page at rest),
// the decoder hands back the memory of what it keeps for the next frames (spare pixel buffers,
// its inflate buffer, the last PNG): only the frames still held elsewhere (the one shown) stay.
//
// A plain thread rather than a base::FrameworkThread: it has one input, the newest frame, and
// waits on its own condition variable for it; nobody posts tasks to it by thread id, and a task
// queue would keep stale frames the decoder must drop. Destroyed by its owner on another thread.
class FrameDecoder {
 public:
  struct Job {
    std::string base64_png;
    int expected_width = 0;  // 0 = accept any size
    int expected_height = 0;
    bool premultiplied_source = true;
    // Called on the decoder thread: deliver with the decoded frame (only when it decoded and
    // has the expected size); ack always, after decoding or dropping.
    std::function<void(PaintFramePtr)> deliver;
    std::function<void()> ack;
    // The page's frame delivered before this one, read and replaced on the decoder thread only:
    // a frame delivered is marked as following it, with the area where the two differ. Null:
    // frames of this job follow none.
    std::shared_ptr<PaintFramePtr> previous;
    // Called on the decoder thread, before the ack, for a frame that decoded with another size
    // than the expected one.
    std::function<void()> misfit;
  };

  // What became of the frames so far (for the benchmark and the log).
  struct Counts {
    int64_t submitted = 0;
    int64_t replaced = 0;             // dropped unseen: a newer frame came before its turn
    int64_t delivered = 0;            // decoded with the expected size and handed on
    int64_t failed = 0;               // undecodable or of another size
    int64_t decode_microseconds = 0;  // base64, PNG and changed area of the frames taken
    // The same on the decoder thread's CPU clock: what the decoding itself cost, whatever the
    // machine's load made it wait for a core.
    int64_t decode_cpu_microseconds = 0;
    // Bytes held in memory for the frames to come (spare pixel buffers, the inflate buffer, the
    // PNG text): nothing once frames have stopped for the decoder's rest time.
    int64_t kept_bytes = 0;
  };

  // Frames stopping this long is taken as the page at rest.
  static constexpr std::chrono::milliseconds kRestTime{1000};

  explicit FrameDecoder(std::chrono::milliseconds rest_time = kRestTime);
  ~FrameDecoder();  // finishes the frame in hand, drops (and acknowledges) a waiting one
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  void Submit(Job job);
  // Blocks until nothing is waiting or being decoded; for tests and orderly shutdown.
  void Flush();
  Counts counts() const;

 private:
  // Pixel buffers of frames let go, for the next frames: a fresh frame-sized buffer would be
  // mapped, zeroed and faulted in on the decoder thread, and unmapped (a TLB shootdown across the
  // cores) on whichever thread let its frame go last, the UI thread mostly.
  class Recycler;

  void Run();

  const std::chrono::milliseconds rest_time_;
  const std::shared_ptr<Recycler> recycler_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<Job> waiting_;
  bool busy_ = false;
  uint64_t last_frame_id_ = 0;  // decoder thread only
  Counts counts_;
  // What the decoder thread keeps for the next frame besides the recycler's buffers (its PNG
  // text and inflate buffers), for counts().
  int64_t kept_text_bytes_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cef_runtime
