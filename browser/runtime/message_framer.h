#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cef_runtime {

// Splits the DevTools pipe's byte stream into messages, each ended by one NUL byte.
// A message longer than the cap is skipped up to its NUL and counted, never buffered whole,
// so a runaway peer cannot make us hold unbounded memory.
class MessageFramer {
 public:
  explicit MessageFramer(std::size_t max_message_bytes) : max_(max_message_bytes) {}

  // Appends bytes read from the pipe; complete messages are appended to `out`.
  void Feed(std::string_view bytes, std::vector<std::string>& out);

  std::size_t dropped_count() const { return dropped_; }
  bool has_partial() const { return !partial_.empty() || skipping_; }

 private:
  std::size_t max_;
  std::string partial_;
  bool skipping_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace cef_runtime
