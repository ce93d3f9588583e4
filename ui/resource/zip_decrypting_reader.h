#pragma once

// Reads an entry protected with traditional PKWARE encryption. The system's minizip is built
// without decryption, so the entry is opened raw and decrypted (and, when deflated, inflated)
// here; the password is checked against the entry's 12-byte encryption header before any data
// is delivered.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {

class ZipDecryptingReader {
 public:
  struct EntryFacts {
    int method = 0;                     // 0 stored, 8 deflated
    std::uint64_t compressed_size = 0;  // including the encryption header
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc = 0;
    std::uint32_t dos_date_time = 0;
    bool has_data_descriptor = false;
  };

  // `raw_entry` is minizip's archive with the entry opened raw (unzOpenCurrentFile2, raw 1).
  ZipDecryptingReader(void* raw_entry, const EntryFacts& facts);
  ~ZipDecryptingReader();
  ZipDecryptingReader(const ZipDecryptingReader&) = delete;
  ZipDecryptingReader& operator=(const ZipDecryptingReader&) = delete;

  // kZipOk, kZipBadPassword, or kZipExtractFailed (unsupported method, short header).
  int Begin(const std::string& password);

  // Up to `length` bytes of the entry's data; 0 at its end, -1 on a read or data error.
  int Read(void* buffer, std::size_t length);

  // The declared size has been delivered.
  bool AtEnd() const { return delivered_ == facts_.uncompressed_size; }
  // The delivered bytes carry the declared checksum.
  bool ChecksumMatches() const { return crc_ == facts_.crc; }

 private:
  void InitKeys(const std::string& password);
  void UpdateKeys(unsigned char plain);
  unsigned char DecryptByte(unsigned char cipher);
  int ReadRaw(unsigned char* buffer, std::size_t length);

  void* file_;
  EntryFacts facts_;
  const z_crc_t* table_;
  std::uint32_t keys_[3] = {0, 0, 0};
  std::uint64_t remaining_compressed_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint32_t crc_ = 0;
  bool inflating_ = false;
  bool stream_ended_ = false;
  z_stream stream_{};
  unsigned char input_[16384];
};

}  // namespace ui
