/*
 * Cuts incoming bytes at NULs, carrying an unfinished message, or the state of skipping an
 * oversized one, from one Feed to the next.
 */
#include "browser/runtime/message_framer.h"

#include "browser/runtime/runtime_log.h"

namespace cef_runtime {

void MessageFramer::Feed(std::string_view bytes, std::vector<std::string>& out) {
  while (!bytes.empty()) {
    std::size_t nul = bytes.find('\0');
    std::string_view piece = bytes.substr(0, nul);
    if (!skipping_) {
      // Tested before appending, so partial_ never outgrows max_; a message of exactly max_ bytes
      // still passes.
      if (partial_.size() + piece.size() > max_) {
        RuntimeLog("dropping a DevTools message longer than %zu bytes", max_);
        partial_.clear();
        partial_.shrink_to_fit();
        skipping_ = true;
        ++dropped_;
      } else {
        partial_.append(piece);
      }
    }
    if (nul == std::string_view::npos) return;
    if (!skipping_) out.push_back(std::move(partial_));
    // Moving leaves the string's contents unspecified, so it is emptied before the next message.
    partial_.clear();
    skipping_ = false;
    bytes.remove_prefix(nul + 1);
  }
}

}  // namespace cef_runtime
