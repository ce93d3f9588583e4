/*
 * Builds zip archives on disk from described entries and reads files back as bytes. A test
 * describes each Entry through chained setters, then Write stores them in order. Ordinary entries
 * are compressed by minizip. An entry with a password is encrypted here first and then goes
 * through minizip's raw mode, which takes the bytes, size and CRC as given. An entry with a
 * declared size also goes raw, so that its header can claim a size its data does not have.
 */
#pragma once

// Writes small zip archives for the tests with minizip's writer, so no binary fixtures are kept.

#include <minizip/zip.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zip_fixture {

struct Entry {
  Entry(std::string entry_name, std::string entry_data)
      : name(std::move(entry_name)), data(std::move(entry_data)) {}
  Entry& Stored() {
    method = 0;
    return *this;
  }
  // Keeps the pointer, not a copy, so the text must stay alive until Write has run.
  Entry& Password(const char* text) {
    password = text;
    return *this;
  }
  Entry& LocalExtra(std::string extra) {
    local_extra = std::move(extra);
    return *this;
  }
  Entry& Attributes(unsigned long value) {
    external_attributes = value;
    return *this;
  }
  Entry& MadeBy(unsigned long value) {
    version_made_by = value;
    return *this;
  }
  Entry& DosDate(unsigned long value) {
    dos_date = value;
    return *this;
  }
  // A separate flag marks the lie, so that a size of 0 can be declared too.
  Entry& DeclareSize(unsigned long value) {
    lie_about_size = true;
    declared_size = value;
    return *this;
  }

  std::string name;
  std::string data;
  int method = Z_DEFLATED;  // 0 for stored
  const char* password = nullptr;
  std::string local_extra;
  unsigned long external_attributes = 0;
  unsigned long version_made_by = 0;  // host in the high byte
  unsigned long dos_date = 0;
  // When set, the data is written raw and these are declared instead of the real values.
  bool lie_about_size = false;
  unsigned long declared_size = 0;
};

// Traditional PKWARE encryption done here: the system's minizip writes encrypted entries that no
// reader (unzip, Python's zipfile) accepts.
class PkwareEncryptor {
 public:
  explicit PkwareEncryptor(const char* password) {
    for (const char* p = password; *p; ++p) Update(static_cast<unsigned char>(*p));
  }
  unsigned char Encrypt(unsigned char plain) {
    // The key byte comes from the state before this character, and the state then advances with
    // the plain byte, not the cipher byte. Calls must therefore follow the order of the data.
    const unsigned temp = (keys_[2] & 0xFFFF) | 2;
    const auto cipher = static_cast<unsigned char>(plain ^ (((temp * (temp ^ 1)) >> 8) & 0xFF));
    Update(plain);
    return cipher;
  }

 private:
  static unsigned Crc(unsigned value, unsigned char b) {
    // A single CRC-32 table step, without the inversions before and after that zlib's crc32()
    // applies.
    const z_crc_t* table = get_crc_table();
    return static_cast<unsigned>(table[(value ^ b) & 0xFF]) ^ (value >> 8);
  }
  void Update(unsigned char c) {
    keys_[0] = Crc(keys_[0], c);
    // Each key feeds on the one just updated, so the order of these three lines is part of the
    // cipher; the multiplication is meant to wrap at 32 bits.
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }
  unsigned keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib's header and trailer, which is
  // the form zip entries hold.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound covers the worst case, so one Z_FINISH call completes the stream and the buffer is
  // trimmed afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The stored form of an encrypted entry: the 12-byte header (its last byte the CRC's high
// byte, which readers check the password against) and the encrypted data.
inline std::string Encrypt(const std::string& payload, unsigned long crc, const char* password) {
  PkwareEncryptor encryptor(password);
  std::string out;
  for (int i = 0; i < 10; ++i) out.push_back(static_cast<char>(encryptor.Encrypt(0x5A ^ i)));
  // A CRC of 0x12345678 puts 0x34 here and 0x12 in the last header byte. Header and payload share
  // one encryptor, since the key state runs on from one to the other.
  out.push_back(static_cast<char>(encryptor.Encrypt((crc >> 16) & 0xFF)));
  out.push_back(static_cast<char>(encryptor.Encrypt((crc >> 24) & 0xFF)));
  for (char c : payload)
    out.push_back(static_cast<char>(encryptor.Encrypt(static_cast<unsigned char>(c))));
  return out;
}

inline bool Write(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    info.dosDate = e.dos_date;
    info.external_fa = e.external_attributes;
    // Taken over the plain data, even when deflated or encrypted bytes are stored.
    const unsigned long crc =
        crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    const bool encrypted = e.password != nullptr;
    const int raw = e.lie_about_size || encrypted ? 1 : 0;
    std::string stored = e.data;
    if (encrypted) {
      stored = Encrypt(e.method == Z_DEFLATED ? RawDeflate(e.data) : e.data, crc, e.password);
    }
    // After the first failure the remaining calls are skipped, for this entry and for later ones.
    ok = ok && zipOpenNewFileInZip4(zip, e.name.c_str(), &info,
                                    e.local_extra.empty() ? nullptr : e.local_extra.data(),
                                    static_cast<uInt>(e.local_extra.size()), nullptr, 0, nullptr,
                                    e.lie_about_size ? 0 : e.method, Z_DEFAULT_COMPRESSION, raw,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    e.version_made_by, encrypted ? 1 : 0) == ZIP_OK;
    ok = ok &&
         zipWriteInFileInZip(zip, stored.data(), static_cast<unsigned>(stored.size())) == ZIP_OK;
    if (e.lie_about_size || encrypted) {
      ok = ok && zipCloseFileInZipRaw(zip, e.lie_about_size ? e.declared_size : e.data.size(),
                                      crc) == ZIP_OK;
    } else {
      ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
  }
  // zipClose comes first in the condition so that the handle is released even when an entry
  // failed.
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zip_fixture
