#pragma once

#include <cstddef>

namespace base {

// Hands the whole pages within [data, data + bytes) back to the system: the block stays
// allocated, its contents are lost (they read as zeros when next touched). For a buffer kept
// for its allocation alone, whose contents are always written before they are read. Freed
// instead, a block of a frame's size would stay resident in the allocator's arena. Private
// anonymous memory only (what malloc and new hand out); any thread.
void ReleaseResidentPages(void* data, std::size_t bytes);

}  // namespace base
