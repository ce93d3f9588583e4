#pragma once

#include <cstdint>

// Where an inflated block's bytes come from: a zlib stream positioned at the block, or a copy of
// the block kept while the container was checked. Reads go front to back.
class PatchBlockSource {
 public:
  virtual ~PatchBlockSource() = default;
  // The next `length` bytes into `out`; false when the source cannot give them all.
  virtual bool Read(unsigned char* out, int64_t length) = 0;
};
