#pragma once

// The in-memory patch applier: reads the whole old file, builds the whole new file in memory and
// writes it at the end. Failures print a short message to standard output and return -1.

#include <cstdint>
#include <filesystem>
#include <string>

// The core. `new_data` has room for `new_length` bytes, which must equal the patch header's new
// length. Every add and copy is checked against its block and the new length before any byte
// moves. 0 = done, -1 = failure.
int ApplyPatchInMemory(const unsigned char* old_data, int64_t old_length, unsigned char* new_data,
                       int64_t new_length, const unsigned char* patch, int64_t patch_length);

// On paths: 0 only when the new file was written completely, -1 on any failure. The old file is
// read before the new file is created, so a missing old file creates nothing.
int ApplyPatchInMemory(const std::filesystem::path& old_path, const std::filesystem::path& new_path,
                       const std::filesystem::path& patch_path);
int ApplyPatchInMemoryA(const std::string& old_path, const std::string& new_path,
                        const std::string& patch_path);
int ApplyPatchInMemoryW(const std::wstring& old_path, const std::wstring& new_path,
                        const std::wstring& patch_path);
