#pragma once

#include <cstdint>

// Adds `length` diff bytes to `out`'s, modulo 256: the add step of a patch.
inline void AddDiffBytes(unsigned char* out, const unsigned char* diff, int64_t length) {
  for (int64_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(out[i] + diff[i]);
}

// Where an inflated block's bytes come from: a zlib stream positioned at the block, or a copy of
// the block kept while the container was checked. Reads go front to back.
class PatchBlockSource {
 public:
  virtual ~PatchBlockSource() = default;
  // The next `length` bytes into `out`; false when the source cannot give them all.
  virtual bool Read(unsigned char* out, int64_t length) = 0;
  // Adds the next `length` bytes to `out`'s; false when the source cannot give them all.
  // `scratch` holds at least `length` bytes. A source that knows where its zeros are skips them
  // instead: an add over a zero run leaves the old bytes as they are.
  virtual bool AddTo(unsigned char* out, int64_t length, unsigned char* scratch) {
    if (!Read(scratch, length)) return false;
    AddDiffBytes(out, scratch, length);
    return true;
  }
};
