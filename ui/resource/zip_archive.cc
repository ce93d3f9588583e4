/*
 * Opens a zip archive from a file name, a descriptor or a memory block and serves lookup, entry
 * details and piecewise reading through minizip. Open chooses a source reader, and Attach copies
 * names and positions from the central directory into a table that later calls use. Everything
 * shares one minizip handle, so at most one entry is being read at a time, recorded in
 * current_entry_. Extract opens that entry on demand and closes it at the end or on failure;
 * asking for another entry's details closes it as well. Encrypted entries are opened raw and go
 * through a ZipDecryptingReader.
 */
#include "ui/resource/zip_archive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>

#include "base/files/file_io.h"
#include "base/strings/string_util.h"
#include "ui/resource/zip_decrypting_reader.h"
#include "ui/resource/zip_entry_fields.h"
#include "ui/resource/zip_source_reader.h"

namespace ui {

namespace {

constexpr unsigned long kFlagEncrypted = 0x01;
constexpr unsigned long kFlagDataDescriptor = 0x08;
// Longest UTF-8 name a lookup may use; longer queries are never found.
constexpr std::size_t kMaxLookupName = 255;

unzFile Unz(void* archive) { return static_cast<unzFile>(archive); }

// Folds ASCII only and ignores the locale. Bytes of multi-byte UTF-8 characters are left alone, so
// accented letters match only in the same case.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

bool NamesMatch(const std::string& stored, const std::string& query) {
  if (stored.size() != query.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (FoldAscii(stored[i]) != FoldAscii(query[i])) return false;
  }
  return true;
}

}  // namespace

ZipArchive::ZipArchive(std::unique_ptr<ZipSourceReader> reader, const char* password)
    : reader_(std::move(reader)) {
  if (password) password_ = password;
}

ZipArchive::~ZipArchive() {
  // The order matters: the open entry goes first, then the handle. reader_ is destroyed only after
  // this body, so minizip can still call into it while closing.
  CloseOpenEntry();
  if (archive_) unzClose(Unz(archive_));
}

std::unique_ptr<ZipArchive> ZipArchive::Open(const void* source, std::size_t length, int kind,
                                             const char* password) {
  std::unique_ptr<ZipSourceReader> reader;
  int result = kZipOk;
  switch (kind) {
    case kZipSourceFileHandle:
      reader = source ? ZipSourceReader::FromFileDescriptor(*static_cast<const int*>(source), false)
                      : nullptr;
      if (!reader) result = kZipNoFilePosition;
      break;
    case kZipSourceFileName: {
      const int fd =
          source ? base::OpenForReading(ToFsPath(static_cast<const wchar_t*>(source))) : -1;
      if (fd >= 0) reader = ZipSourceReader::FromFileDescriptor(fd, true);
      if (!reader) {
        // No reader was made for the opened descriptor, so it is closed here or it would leak.
        if (fd >= 0) ::close(fd);
        result = kZipCannotOpen;
      }
      break;
    }
    case kZipSourceMemory:
      reader = ZipSourceReader::FromMemory(source, length);
      break;
    default:
      result = kZipBadArguments;
      break;
  }
  if (result != kZipOk) {
    lastResult = result;
    return nullptr;
  }
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(reader), password));
  result = archive->Attach();
  // Recorded for success as well, so an earlier error does not linger.
  lastResult = result;
  if (result != kZipOk) return nullptr;
  return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::wstring& path, const char* password) {
  return Open(path.c_str(), 0, kZipSourceFileName, password);
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(const void* data, std::size_t length,
                                                   const char* password) {
  return Open(data, length, kZipSourceMemory, password);
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFileHandle(int fd, const char* password) {
  return Open(&fd, 0, kZipSourceFileHandle, password);
}

void ZipArchive::Close(std::unique_ptr<ZipArchive>& archive) {
  // Closing an empty pointer leaves lastResult as it was.
  if (!archive) return;
  archive.reset();
  lastResult = kZipOk;
}

int ZipArchive::Attach() {
  if (archive_ || current_entry_ != -1) return kZipAlreadyAttached;
  zlib_filefunc64_def functions;
  reader_->FillFunctions(&functions);
  // Minizip passes its path argument on to the open callback without reading it, so the reader
  // object can stand in for a file name. It has to outlive the handle.
  unzFile file = unzOpen2_64(reader_.get(), &functions);
  if (!file) return kZipCannotOpen;
  archive_ = file;
  // One walk of the central directory at open: every later lookup and positioning is then a
  // table access, and a directory that cannot be walked is refused here instead of half-read.
  int status = unzGoToFirstFile(file);
  while (status == UNZ_OK) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // The first call only yields the name's length. The second passes one byte more than that,
    // because minizip adds a NUL when there is room, and the string's own terminator provides the
    // place.
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(file, &info, name.data(), name.size() + 1, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      break;
    }
    unz64_file_pos position;
    if (unzGetFilePos64(file, &position) != UNZ_OK) break;
    entries_.push_back({position.pos_in_zip_directory, position.num_of_file, std::move(name)});
    status = unzGoToNextFile(file);
  }
  // A break out of the loop leaves status at UNZ_OK, so this test catches those failures along
  // with errors from moving to the next entry.
  if (status != UNZ_END_OF_LIST_OF_FILE) {
    unzClose(file);
    // Reset so that the destructor does not close the handle a second time.
    archive_ = nullptr;
    entries_.clear();
    return kZipCannotOpen;
  }
  return kZipOk;
}

bool ZipArchive::GoToEntry(int index) {
  // Does no range check; callers must pass an index within the table.
  unz64_file_pos position;
  position.pos_in_zip_directory = entries_[index].directory_offset;
  position.num_of_file = entries_[index].file_number;
  return unzGoToFilePos64(Unz(archive_), &position) == UNZ_OK;
}

void ZipArchive::CloseOpenEntry() {
  // Does nothing when current_entry_ is -1, so code that opens an entry without setting it must
  // close that entry itself.
  if (current_entry_ == -1) return;
  unzCloseCurrentFile(Unz(archive_));
  decrypting_.reset();
  current_entry_ = -1;
}

int ZipArchive::GetEntry(int index, ZipEntryInfo* info) {
  if (index < -1 || index >= GetEntryCount() || !info) return kZipBadArguments;
  // Building the details moves the shared handle, so a partly read entry is given up, even if the
  // cache then answers. The next Extract for it starts again from the beginning.
  CloseOpenEntry();
  if (index == -1) {
    *info = ZipEntryInfo();
    // Index -1 asks about the archive as a whole: the entry count is returned in the index field.
    info->index = GetEntryCount();
    return kZipOk;
  }
  if (index == cached_index_) {
    *info = cached_entry_;
    return kZipOk;
  }
  ZipEntryInfo built;
  const int result = BuildEntry(index, &built);
  // Failures are not cached, so a later call tries again and the previously cached entry stays
  // valid.
  if (result != kZipOk) return result;
  cached_entry_ = built;
  cached_index_ = index;
  *info = std::move(built);
  return kZipOk;
}

int ZipArchive::BuildEntry(int index, ZipEntryInfo* info) {
  unzFile file = Unz(archive_);
  if (!GoToEntry(index)) return kZipBadLocalHeader;
  unz_file_info64 raw;
  if (unzGetCurrentFileInfo64(file, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return kZipBadLocalHeader;
  }
  info->index = index;
  // FindEntry compares with the stored raw name, not with this one.
  info->name = SanitizeZipEntryName(entries_[index].raw_name);
  // The high byte names the host system: 0x0314 >> 8 gives 3.
  info->attributes = ZipEntryAttributes(static_cast<unsigned>(raw.version >> 8),
                                        static_cast<std::uint32_t>(raw.external_fa));
  const std::uint64_t dos_time = DosDateTimeToFileTime(static_cast<std::uint32_t>(raw.dosDate));
  // The directory's single DOS time fills all three as a default, which the extended timestamp
  // below may replace.
  info->access_time = info->create_time = info->modify_time = dos_time;
  info->compressed_size = static_cast<std::int64_t>(raw.compressed_size);
  info->uncompressed_size = static_cast<std::int64_t>(raw.uncompressed_size);

  // The local extra field is reachable only through an opened entry; a raw open neither
  // decrypts nor inflates anything.
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(file, &method, &level, 1) != UNZ_OK) return kZipBadLocalHeader;
  // With a null buffer minizip returns the size of the field instead of copying it.
  const int extra_size = unzGetLocalExtrafield(file, nullptr, 0);
  int result = kZipOk;
  if (extra_size < 0) {
    result = kZipBadExtraField;
  } else if (extra_size > 0) {
    std::string extra(static_cast<std::size_t>(extra_size), '\0');
    if (unzGetLocalExtrafield(file, extra.data(), static_cast<unsigned>(extra_size)) !=
        extra_size) {
      result = kZipBadExtraField;
    } else {
      ApplyExtendedTimestamp(reinterpret_cast<const unsigned char*>(extra.data()), extra.size(),
                             &info->modify_time, &info->access_time, &info->create_time);
    }
  }
  // Closed before any result is returned, since current_entry_ does not record this open.
  unzCloseCurrentFile(file);
  if (result != kZipOk) return result;
  // The UI allocates what an entry declares before reading it.
  if (raw.uncompressed_size > static_cast<ZPOS64_T>(kMaxEntrySize)) return kZipEntryTooLarge;
  return kZipOk;
}

// Scans in directory order, so the first of several equal names wins. A failed lookup resets the
// outputs but leaves an entry that is being read open; a successful one closes it.
int ZipArchive::FindEntry(std::wstring_view name, int* index, ZipEntryInfo* info) {
  const std::string query = WideToUtf8(name);
  int found = -1;
  if (query.size() <= kMaxLookupName) {
    for (int i = 0; i < GetEntryCount(); ++i) {
      if (NamesMatch(entries_[i].raw_name, query)) {
        found = i;
        break;
      }
    }
  }
  if (found < 0) {
    if (index) *index = -1;
    if (info) *info = ZipEntryInfo();
    return kZipNotFound;
  }
  CloseOpenEntry();
  if (index) *index = found;
  return info ? GetEntry(found, info) : kZipOk;
}

int ZipArchive::OpenEntryForReading(int index) {
  unzFile file = Unz(archive_);
  if (!GoToEntry(index)) return kZipBadLocalHeader;
  unz_file_info64 raw;
  if (unzGetCurrentFileInfo64(file, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return kZipBadLocalHeader;
  }
  if (raw.flag & kFlagEncrypted) {
    int method = 0;
    int level = 0;
    // Opened raw so that minizip delivers the stored bytes untouched, for the reader to decrypt.
    if (unzOpenCurrentFile2(file, &method, &level, 1) != UNZ_OK) return kZipBadLocalHeader;
    ZipDecryptingReader::EntryFacts facts;
    facts.method = static_cast<int>(raw.compression_method);
    facts.compressed_size = raw.compressed_size;
    facts.uncompressed_size = raw.uncompressed_size;
    facts.crc = static_cast<std::uint32_t>(raw.crc);
    facts.dos_date_time = static_cast<std::uint32_t>(raw.dosDate);
    facts.has_data_descriptor = raw.flag & kFlagDataDescriptor;
    auto reader = std::make_unique<ZipDecryptingReader>(file, facts);
    const int begun = reader->Begin(password_);
    if (begun != kZipOk) {
      // current_entry_ is still -1 here, so CloseOpenEntry would skip this entry and leave it open
      // in minizip.
      unzCloseCurrentFile(file);
      return begun;
    }
    decrypting_ = std::move(reader);
  } else if (unzOpenCurrentFile(file) != UNZ_OK) {
    // Plain entries are read without the password: decrypting one would only garble it.
    return kZipBadLocalHeader;
  }
  // Set only once the entry is ready, so any other value than -1 means that reading can continue.
  current_entry_ = index;
  return kZipOk;
}

// Repeated calls with the same index continue where the last one stopped. A 10-byte entry read
// with a 4-byte buffer gives kZipMoreData, kZipMoreData and then kZipOk with the last 2 bytes.
// That final count is not reported, so the caller needs the entry's size. Another call after
// kZipOk starts over.
int ZipArchive::Extract(int index, void* buffer, std::size_t length) {
  if (!archive_) return kZipBadArguments;
  if (index != current_entry_ || current_entry_ == -1) {
    CloseOpenEntry();
    if (index < 0 || index >= GetEntryCount()) return kZipBadArguments;
    const int opened = OpenEntryForReading(index);
    if (opened != kZipOk) return opened;
  }
  unzFile file = Unz(archive_);
  // Limited to INT_MAX because the byte count comes back as an int, where negative values mean
  // errors.
  const unsigned chunk =
      length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<unsigned>(length);
  int got = -1;
  // A null buffer is accepted only for a zero-length read, which can finish an empty entry.
  // Otherwise `got` stays -1 and the call fails below.
  if (buffer || chunk == 0) {
    got = decrypting_ ? decrypting_->Read(buffer, chunk) : unzReadCurrentFile(file, buffer, chunk);
  }
  const bool ended = got >= 0 && (decrypting_ ? decrypting_->AtEnd() : unzeof(file) == 1);
  if (ended) {
    // The whole entry has been read: only now can its checksum be compared, and a mismatch is
    // a failure, not data. For an encrypted entry it almost always means a wrong password whose
    // check byte happened to fit.
    const bool encrypted = decrypting_ != nullptr;
    // Minizip reports a CRC mismatch when it closes a fully read entry, but not for one opened
    // raw. The decrypting reader is therefore asked instead, before it is destroyed.
    const bool checksum_ok =
        encrypted ? decrypting_->ChecksumMatches() : unzCloseCurrentFile(file) == UNZ_OK;
    if (encrypted) unzCloseCurrentFile(file);
    decrypting_.reset();
    current_entry_ = -1;
    if (checksum_ok) return kZipOk;
    return encrypted ? kZipBadPassword : kZipExtractFailed;
  }
  if (got > 0) return kZipMoreData;
  // Remembered first, because CloseOpenEntry destroys the decrypting reader. Getting 0 bytes
  // before the end also counts as failure, so a caller's loop cannot spin.
  const bool encrypted = decrypting_ != nullptr;
  CloseOpenEntry();
  return encrypted && got < 0 ? kZipBadPassword : kZipExtractFailed;
}

int ZipArchive::ReadEntry(std::wstring_view name, std::string& bytes) {
  bytes.clear();
  int index = -1;
  ZipEntryInfo info;
  int result = FindEntry(name, &index, &info);
  if (result == kZipOk) {
    // Asking FindEntry for details has already refused entries above kMaxEntrySize, which bounds
    // this allocation.
    bytes.assign(static_cast<std::size_t>(info.uncompressed_size), '\0');
    result = Extract(index, bytes.data(), bytes.size());
    // The buffer has exactly the declared size, so one call must reach the end; kZipMoreData
    // counts as a failure too, and no partial data is returned.
    if (result != kZipOk) bytes.clear();
  }
  lastResult = result;
  return result;
}

int FindResourceZipEntry(ZipArchive* archive, std::wstring_view name, int* index,
                         ZipEntryInfo* info) {
  int result = kZipBadArguments;
  if (archive) {
    result = archive->FindEntry(name, index, info);
  } else {
    if (index) *index = -1;
    if (info) *info = ZipEntryInfo();
  }
  // FindEntry itself does not touch lastResult, so it is recorded here, including for a null
  // archive.
  ZipArchive::lastResult = result;
  return result;
}

}  // namespace ui
