/*
 * Decrypts an entry's raw bytes and, when the entry is deflated, passes them through zlib, keeping
 * a running CRC of the plain output. Begin has to succeed before the first Read: it derives the
 * keys from the password and consumes the encryption header. Read then draws on ReadRaw, which
 * fetches bytes through minizip and decrypts them in place. The keys depend on the bytes decrypted
 * so far, so the data can only be read forwards and once.
 */
#include "ui/resource/zip_decrypting_reader.h"

#include <minizip/unzip.h>

#include <climits>

#include "ui/resource/zip_archive.h"

namespace ui {

namespace {
constexpr std::size_t kHeaderSize = 12;
}  // namespace

ZipDecryptingReader::ZipDecryptingReader(void* raw_entry, const EntryFacts& facts)
    : file_(raw_entry), facts_(facts), table_(get_crc_table()) {}

ZipDecryptingReader::~ZipDecryptingReader() {
  if (inflating_) inflateEnd(&stream_);
}

void ZipDecryptingReader::InitKeys(const std::string& password) {
  keys_[0] = 0x12345678u;
  keys_[1] = 0x23456789u;
  keys_[2] = 0x34567890u;
  for (unsigned char c : password) UpdateKeys(c);
}

// The keys are chained: the new keys_[0] feeds keys_[1], whose top byte feeds keys_[2], so these
// statements cannot be reordered.
void ZipDecryptingReader::UpdateKeys(unsigned char plain) {
  auto crc = [this](std::uint32_t value, unsigned char b) {
    return static_cast<std::uint32_t>(table_[(value ^ b) & 0xFF]) ^ (value >> 8);
  };
  keys_[0] = crc(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

unsigned char ZipDecryptingReader::DecryptByte(unsigned char cipher) {
  const std::uint32_t temp = (keys_[2] & 0xFFFF) | 2;
  const auto plain = static_cast<unsigned char>(cipher ^ (((temp * (temp ^ 1)) >> 8) & 0xFF));
  UpdateKeys(plain);
  return plain;
}

// Returns 0 once the compressed size is used up, but -1 when minizip delivers nothing before that.
// It may return fewer bytes than asked.
int ZipDecryptingReader::ReadRaw(unsigned char* buffer, std::size_t length) {
  if (length > remaining_compressed_) length = static_cast<std::size_t>(remaining_compressed_);
  if (length == 0) return 0;
  const int got = unzReadCurrentFile(static_cast<unzFile>(file_), buffer,
                                     static_cast<unsigned>(length > INT_MAX ? INT_MAX : length));
  if (got <= 0) return -1;
  remaining_compressed_ -= static_cast<std::uint64_t>(got);
  for (int i = 0; i < got; ++i) buffer[i] = DecryptByte(buffer[i]);
  return got;
}

int ZipDecryptingReader::Begin(const std::string& password) {
  if (facts_.method != 0 && facts_.method != Z_DEFLATED) return kZipExtractFailed;
  if (facts_.compressed_size < kHeaderSize) return kZipExtractFailed;
  InitKeys(password);
  remaining_compressed_ = facts_.compressed_size;
  unsigned char header[kHeaderSize];
  if (ReadRaw(header, kHeaderSize) != static_cast<int>(kHeaderSize)) return kZipExtractFailed;
  const unsigned char check = header[kHeaderSize - 1];
  // With a CRC of 0xA1B2C3D4 the last header byte must decrypt to 0xA1. With a data descriptor,
  // bits 8 to 15 of the DOS time are accepted too: 0x6C for 0x5A216C30.
  const bool crc_matches = check == ((facts_.crc >> 24) & 0xFF);
  const bool time_matches =
      facts_.has_data_descriptor && check == ((facts_.dos_date_time >> 8) & 0xFF);
  if (!crc_matches && !time_matches) return kZipBadPassword;
  if (facts_.method == Z_DEFLATED) {
    // Negative window bits select raw deflate, since zip entries carry no zlib header.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return kZipExtractFailed;
    inflating_ = true;
  }
  return kZipOk;
}

int ZipDecryptingReader::Read(void* buffer, std::size_t length) {
  const std::uint64_t left = facts_.uncompressed_size - delivered_;
  if (length > left) length = static_cast<std::size_t>(left);
  if (length > INT_MAX) length = INT_MAX;
  if (length == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t produced = 0;
  if (!inflating_) {
    while (produced < length) {
      const int got = ReadRaw(out + produced, length - produced);
      // Bytes already decrypted are handed out first; the next call then reports the error.
      if (got <= 0) return produced > 0 ? static_cast<int>(produced) : -1;
      produced += static_cast<std::size_t>(got);
    }
  } else {
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(length);
    while (stream_.avail_out > 0 && !stream_ended_) {
      // Input left over from the previous call is used up before input_ is overwritten.
      if (stream_.avail_in == 0) {
        const int got = ReadRaw(input_, sizeof input_);
        if (got <= 0) break;
        stream_.next_in = input_;
        stream_.avail_in = static_cast<uInt>(got);
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        stream_ended_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return -1;
      }
    }
    produced = length - stream_.avail_out;
    // Also reached when the deflate stream ended before the declared size.
    if (produced == 0) return -1;
  }
  crc_ = static_cast<std::uint32_t>(crc32(crc_, out, static_cast<uInt>(produced)));
  delivered_ += produced;
  return static_cast<int>(produced);
}

}  // namespace ui
