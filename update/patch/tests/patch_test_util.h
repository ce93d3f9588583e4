/*
 * Test input is built in layers: triples become control bytes, these join diff and extra bytes in
 * a patch, and a patch can go to disk inside a container. File helpers and seeded filler serve the
 * suites beside that.
 */
#pragma once

// Builders for patches and files shared by the patcher's suites.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "update/patch/patch_format.h"

namespace patch_test {

using Bytes = std::vector<unsigned char>;

// In a consistent patch the adds sum to the diff length and the copies to the extra length: adds
// of 8, 10, 6 and 5 need 29 diff bytes. A step may be negative.
struct Triple {
  int64_t add;
  int64_t copy;
  int64_t step;
};

inline Bytes EncodeControl(const std::vector<Triple>& triples) {
  Bytes control(triples.size() * 24);
  for (size_t i = 0; i < triples.size(); ++i) {
    EncodePatchInteger(triples[i].add, control.data() + 24 * i);
    EncodePatchInteger(triples[i].copy, control.data() + 24 * i + 8);
    EncodePatchInteger(triples[i].step, control.data() + 24 * i + 16);
  }
  return control;
}

// The lengths are not checked against the triples here, so a test can ask for an inconsistent
// patch.
inline Bytes MakePatch(int64_t new_length, const std::vector<Triple>& triples, const Bytes& diff,
                       const Bytes& extra) {
  return BuildPatch(new_length, EncodeControl(triples), diff, extra);
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline bool WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // A missing file reads as empty, so callers cannot tell the two apart.
  if (error) return {};
  Bytes bytes(size);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // After a short read, drops the zeros that were never overwritten.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline bool WriteContainer(const std::filesystem::path& path, const Bytes& patch) {
  Bytes container;
  return BuildPatchContainer(patch, &container) && WriteBytes(path, container);
}

// Deterministic filler so large fixtures need no random source.
inline Bytes PatternBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the top byte is used.
    byte = static_cast<unsigned char>(state >> 24);
  }
  return bytes;
}

}  // namespace patch_test
