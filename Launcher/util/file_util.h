#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

// Paths, whole-file I/O and folder trees. Paths are UTF-8 with '/' as the separator; a '\' given
// by a caller is taken as a separator too, so paths written in either style address the same file.

// Every '\' becomes '/'. With trailingSeparator a '/' is appended unless the path already ends with
// one (an empty path becomes "/"); without it every trailing separator is removed.
std::string NormalizePath(const std::string& path, bool trailingSeparator);
std::wstring NormalizePath(const std::wstring& path, bool trailingSeparator);

// Cuts at the last separator: folder := the text before it, name := the text after it. False for an
// empty path, a path without a separator or one whose only separator is its first character;
// the outputs are then unchanged.
bool SplitPath(const std::string& path, std::string& folder, std::string& name);
bool SplitPath(const std::wstring& path, std::wstring& folder, std::wstring& name);

bool IsDirectory(const std::string& path);
bool IsDirectory(const std::wstring& path);

// True when the file exists and can be opened for reading.
bool CanOpenForReading(const std::string& path);
bool CanOpenForReading(const std::wstring& path);

// The mount point of the file system holding path (or its nearest existing ancestor); empty when
// no ancestor exists.
std::string GetDriveName(const std::string& path);
std::wstring GetDriveName(const std::wstring& path);

// Names the free bytes that GetDiskSpace and QueryFreeSpace report for every file system instead
// of the measured ones (a positive decimal number; anything else is ignored). The test suites set
// it, so that a disk their own builds have filled does not stop the launcher's updates.
inline constexpr char kAssumedFreeBytesVariable[] = "QM_ASSUMED_FREE_BYTES";

// Total and free-for-the-caller bytes of the file system holding path, asked of its nearest
// existing ancestor (a game folder that does not exist yet is measured where it will be made).
bool GetDiskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes);
bool GetDiskSpace(const std::wstring& path, uint64_t& totalBytes, uint64_t& freeBytes);
// Whether the calling user can make path (a folder) and create files in it: the folder or, when
// it does not exist yet, its nearest existing ancestor is a folder we may write and enter.
bool CanCreateFilesIn(const std::string& path);
bool CanCreateFilesIn(const std::wstring& path);
// Free-for-the-caller bytes and the device number of the same file system, so that callers can
// tell places on one file system apart from places on another. false when neither can be told.
bool QueryFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& device);

// Every byte of the file into text; false (text unchanged) when it cannot be opened or read.
bool ReadFileToString(const std::string& path, std::string& text);
bool ReadFileToString(const std::wstring& path, std::string& text);

// Replaces the whole file with text. The bytes go to a temporary file in the same folder, which is
// flushed to disk and renamed over the old file, so a crash leaves either the old or the new file,
// never a short one. False when any step fails; the old file is then untouched.
bool WriteStringToFile(const std::string& path, const std::string& text);
bool WriteStringToFile(const std::wstring& path, const std::string& text);

// Moves a file (or whatever stands at path) the launcher cannot use out of its way, renamed to
// path + ".unreadable", or, when that name is taken by an earlier one, ".unreadable.2" up to
// ".unreadable.9"; an earlier copy is never replaced. Returns the new name, or empty when nothing
// was moved (every name taken, or the rename failed).
std::string KeepAsideUnreadable(const std::string& path);

// Appends every file below folder (files of a folder before those of its sub-folders) as folder
// with a trailing '/' followed by the name. Sub-folders whose bare name is in excludedNames are
// skipped at every depth; symbolic links to folders are not followed. Returns the size of files
// (including entries there before the call), or -1 when folder cannot be listed.
int ListFilesRecursive(const std::string& folder, std::list<std::string>& files,
                       const std::list<std::string>& excludedNames);
// What a walk given a stop flag returns when the flag was set before the walk ended.
constexpr int kWalkStopped = -2;
// ListFilesRecursive that gives up once |stop| is set (ExitRequestedFlag, say), looked at before
// each entry: kWalkStopped then, with files holding what was listed so far.
int ListFilesRecursive(const std::string& folder, std::list<std::string>& files,
                       const std::list<std::string>& excludedNames, const std::atomic<bool>& stop);

// Empties names, then appends the name of every sub-folder of folder. Returns their number, or -1
// when folder cannot be listed.
int ListSubdirectories(const std::string& folder, std::list<std::string>& names);

// A relative path below some folder, safe to join to it whatever its source (a server, a list
// file): '/'-separated, no empty, "." or ".." segment, no '\', NUL or other control character,
// not absolute, at most 4096 bytes and 255 per segment.
bool IsSafeRelativePath(const std::string& path);

// Creates the folder part of path when it is missing.
void MakeParentDirs(const std::string& path);

// Creates every missing folder of path. False only for an empty path.
bool MakeDirs(const std::string& path);
bool MakeDirs(const std::wstring& path);

// Removes the folder and everything in it, read-only files included. Symbolic links are removed as
// links: nothing outside the tree is ever touched. Partial removal is possible and not reported.
void RemoveDirectoryTree(const std::string& path);
// RemoveDirectoryTree that gives up once |stop| is set, looked at before each entry: false then,
// the folder left with what was not removed yet. True when the walk ran to its end.
bool RemoveDirectoryTree(const std::string& path, const std::atomic<bool>& stop);

// Removes a file; false when it existed and could not be removed.
bool DeleteFileIfExists(const std::string& path);
