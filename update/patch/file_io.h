#pragma once

// Whole-count reads for the patcher: the system calls may return fewer bytes than asked for
// (signals, pipes), which is not an end of file.

#include <cstdint>
#include <string>
#include <vector>

// Reads up to `length` bytes from the file's current position, retrying partial reads. Returns
// the number of bytes read (less than `length` only at end of file) or -1 on a read error.
int64_t ReadFully(int fd, void* buffer, int64_t length);

// The same at an absolute offset, leaving the file position alone.
int64_t PreadFully(int fd, void* buffer, int64_t length, int64_t offset);

// Reads an open file from its current position to the end. False on a read error.
bool ReadToEnd(int fd, std::vector<unsigned char>* out);

// Opens a file for reading; -1 when it cannot be opened (errno tells why).
int OpenForReading(const std::string& path);
// Creates (or truncates) a file for reading and writing; -1 on failure.
int CreateForWriting(const std::string& path);
