#pragma once

// Read-only access to the resource package: a zip archive opened from a file, an open file
// descriptor or a memory block. The zip format itself is minizip's; this object adds the result
// codes, the entry record, name lookup and the chunked read protocol the UI relies on.
//
// Used on the UI thread only: an archive has one read position and no lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Result codes of the archive operations (0 is success; callers treat anything else as a
// resource that is not available).
enum ZipResult : int {
  kZipOk = 0,
  kZipCannotOpen = 0x200,           // file cannot be opened, or no readable zip archive
  kZipNotFound = 0x500,             // no entry has that name
  kZipMoreData = 0x600,             // the buffer is full, more of the entry remains
  kZipBadLocalHeader = 0x700,       // the entry's local header is inconsistent
  kZipBadExtraField = 0x800,        // the entry's local extra field cannot be read
  kZipBadPassword = 0x1000,         // the password does not fit the encrypted entry
  kZipBadArguments = 0x10000,       // unknown source kind, index out of range, no archive
  kZipNotReadHandle = 0x80000,      // the handle is not one opened for reading
  kZipAlreadyAttached = 0x1000000,  // the archive object is attached already
  kZipNoFilePosition = 0x2000000,   // the file descriptor cannot report its position
  kZipEntryTooLarge = 0x3000000,    // the entry declares more than kMaxEntrySize bytes
  kZipExtractFailed = 0x5000000,    // read, decompression or checksum failure
};

// Source kinds of ZipArchive::Open.
enum ZipSourceKind : int {
  kZipSourceFileHandle = 1,  // an open file descriptor (int*); offsets are relative to its position
  kZipSourceFileName = 2,    // a wide file name (const wchar_t*)
  kZipSourceMemory = 3,      // a memory block, not copied: it must outlive the archive
};

// Windows-style attribute bits of an entry.
inline constexpr std::uint32_t kZipAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kZipAttributeHidden = 0x02;
inline constexpr std::uint32_t kZipAttributeSystem = 0x04;
inline constexpr std::uint32_t kZipAttributeDirectory = 0x10;
inline constexpr std::uint32_t kZipAttributeArchive = 0x20;

struct ZipEntryInfo {
  // Entry number in central-directory order; for a request of index -1 the number of entries.
  int index = -1;
  // The stored name (always read as UTF-8) without drive prefix, leading separator or anything
  // up to a "/../"-style step. It may still begin with "../": it is a lookup key, never a path to
  // create or open on disk.
  std::wstring name;
  std::uint32_t attributes = 0;
  // 100-ns units since 1601-01-01 UTC.
  std::uint64_t access_time = 0;
  std::uint64_t create_time = 0;
  std::uint64_t modify_time = 0;
  std::int64_t compressed_size = 0;
  std::int64_t uncompressed_size = 0;
};

class ZipDecryptingReader;
class ZipSourceReader;

class ZipArchive {
 public:
  // An entry declaring more than this is refused before anyone allocates room for it.
  static constexpr std::int64_t kMaxEntrySize = 64 * 1024 * 1024;

  // The last result of an open, a name lookup, a close or a whole-entry read.
  static inline std::atomic<int> lastResult{kZipOk};

  // `kind` is a ZipSourceKind; `length` counts the bytes of a memory block and is ignored
  // otherwise. `password` (may be null) is used only for entries that are encrypted.
  // Null on failure; lastResult tells why.
  static std::unique_ptr<ZipArchive> Open(const void* source, std::size_t length, int kind,
                                          const char* password);
  static std::unique_ptr<ZipArchive> OpenFile(const std::wstring& path, const char* password);
  static std::unique_ptr<ZipArchive> OpenMemory(const void* data, std::size_t length,
                                                const char* password);
  static std::unique_ptr<ZipArchive> OpenFileHandle(int fd, const char* password);

  // Closes and frees the archive held by `archive` and leaves it null; nothing when it is null.
  static void Close(std::unique_ptr<ZipArchive>& archive);

  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  int GetEntryCount() const { return static_cast<int>(entries_.size()); }

  // Fills `info` for entry `index` (-1: the entry count in info->index). Closes an open entry.
  int GetEntry(int index, ZipEntryInfo* info);

  // Finds an entry by name: byte-wise on the UTF-8 form with ASCII letters folded ("/" and "\"
  // differ); the first match wins. Not found: *index = -1, the record cleared, kZipNotFound.
  int FindEntry(std::wstring_view name, int* index, ZipEntryInfo* info);

  // Reads entry `index` into the buffer. kZipOk when the entry ended with this call (its
  // checksum verified); kZipMoreData when the buffer filled first: call again with the same index
  // for the rest.
  int Extract(int index, void* buffer, std::size_t length);

  // The whole entry named `name`, the way the UI reads a resource: lookup, then one Extract into
  // a buffer of the declared size. On failure `bytes` is empty. Sets lastResult.
  int ReadEntry(std::wstring_view name, std::string& bytes);

 private:
  struct EntryPosition {
    std::uint64_t directory_offset;
    std::uint64_t file_number;
    std::string raw_name;
  };

  ZipArchive(std::unique_ptr<ZipSourceReader> reader, const char* password);
  int Attach();
  bool GoToEntry(int index);
  void CloseOpenEntry();
  int OpenEntryForReading(int index);
  int BuildEntry(int index, ZipEntryInfo* info);

  std::unique_ptr<ZipSourceReader> reader_;
  void* archive_ = nullptr;  // minizip's unzFile
  std::vector<EntryPosition> entries_;
  int current_entry_ = -1;
  // Set while an encrypted entry is open for reading.
  std::unique_ptr<ZipDecryptingReader> decrypting_;
  ZipEntryInfo cached_entry_;
  int cached_index_ = -1;
  std::string password_;
};

// The UI framework's lookup in its resource package: kZipBadArguments without an archive,
// otherwise ZipArchive::FindEntry. Sets ZipArchive::lastResult.
int FindResourceZipEntry(ZipArchive* archive, std::wstring_view name, int* index,
                         ZipEntryInfo* info);

}  // namespace ui
