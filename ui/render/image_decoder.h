#pragma once

// Decodes images on a thread of its own, in the order they were asked for, so that a window's
// images are decoded while the UI thread builds and lays the window out. Whoever needs an image
// takes its job: one still waiting in the queue is decoded on the taker's thread at once (never
// slower than without the thread), one under way is waited for.
//
// Thread: Decode, Take and Stop on one thread (the UI thread); the decoding thread is internal. The
// thread starts with the first job and is joined by Stop or the destructor.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ui/render/image_info.h"

namespace ui {

class ImageDecoder {
 public:
  class Job;

  ImageDecoder();
  ~ImageDecoder();
  ImageDecoder(const ImageDecoder&) = delete;
  ImageDecoder& operator=(const ImageDecoder&) = delete;

  // Queues the decoding of `bytes` (logged as `path` when refused).
  std::shared_ptr<Job> Decode(std::string bytes, std::wstring path);
  // The job's image (null when it could not be decoded); each job is taken once.
  std::unique_ptr<ImageInfo> Take(const std::shared_ptr<Job>& job);
  // Leaves the queued jobs to their takers (Take decodes them on its own thread), lets the one
  // under way finish and joins the thread, so no decoding outlives the UI's shutdown and the
  // process's exit runs no static destructor beside one. A later Decode starts the thread again.
  void Stop();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ui
