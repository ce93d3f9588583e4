/*
 * Computes MD5 digests through OpenSSL and gives them as hex text. Files are fed block by block
 * into one Md5 object; FileMd5UnlessStopped holds the loop for paths, and the forms without a stop
 * flag call it with one that is never set. The stream form has its own loop, and batches of
 * messages in memory go to Md5Lanes instead.
 */
#include "Launcher/util/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "Launcher/util/md5_lanes.h"
#include "base/files/file_io.h"

namespace {

// Large blocks keep the hash at the speed of the digest itself rather than of the reads.
// Left uninitialised (not a vector): zero-filling a megabyte per file dominates when hashing
// many small files.
constexpr size_t kReadBlock = 1 << 20;

// The stop of the hashes no one may stop.
const std::atomic<bool> kNeverStopped{false};

std::string ToHex(const uint8_t* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // The high half of the byte goes first, so 0x3a becomes "3a".
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace

Md5::Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }

Md5::~Md5() { EVP_MD_CTX_free(ctx_); }

void Md5::Update(const void* data, size_t count) {
  if (count > 0) EVP_DigestUpdate(ctx_, data, count);
}

void Md5::Finalize() {
  // Finalise a copy so the running context can go on being fed.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned int length = 0;
  if (copy && EVP_MD_CTX_copy_ex(copy, ctx_) == 1 &&
      EVP_DigestFinal_ex(copy, digest_, &length) == 1 && length == sizeof(digest_)) {
    finalized_ = true;
  }
  // Freeing a null context is allowed, so a failed allocation needs no branch of its own.
  EVP_MD_CTX_free(copy);
}

std::string Md5::HexDigest() const {
  return finalized_ ? ToHex(digest_, sizeof(digest_)) : std::string();
}

void Md5HexMany(const Md5Input* inputs, size_t count, std::string* hexOut) {
  std::unique_ptr<uint8_t[][16]> digests(new uint8_t[count][16]);
  Md5Lanes(inputs, count, digests.get());
  for (size_t i = 0; i < count; ++i) hexOut[i] = ToHex(digests[i], 16);
}

std::string Md5Hex(const std::string& bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  md5.Finalize();
  return md5.HexDigest();
}

bool FileMd5(std::istream& in, std::string& md5Hex, int64_t& size) {
  md5Hex.clear();
  size = 0;
  Md5 md5;
  std::unique_ptr<char[]> buffer(new char[kReadBlock]);
  while (in) {
    in.read(buffer.get(), static_cast<std::streamsize>(kReadBlock));
    // The last read usually comes up short and sets the stream's fail state, yet its bytes are in
    // the buffer; taking gcount before the loop tests the stream again gets them hashed.
    std::streamsize got = in.gcount();
    if (got > 0) {
      md5.Update(buffer.get(), static_cast<size_t>(got));
      size += got;
    }
  }
  // Reaching the end sets the eof and fail bits as a matter of course, so only bad tells of a read
  // error. size then keeps the count of bytes read so far.
  if (in.bad()) return false;
  md5.Finalize();
  md5Hex = md5.HexDigest();
  return true;
}

bool FileMd5(const std::string& path, std::string& md5Hex, int64_t& size) {
  return FileMd5UnlessStopped(path, kNeverStopped, md5Hex, size) == FileHash::kDone;
}

FileHash FileMd5UnlessStopped(const std::string& path, const std::atomic<bool>& stop,
                              std::string& md5Hex, int64_t& size) {
  md5Hex.clear();
  size = 0;
  if (stop.load(std::memory_order_relaxed)) return FileHash::kStopped;
  int fd = base::OpenForReading(path);
  if (fd < 0) return FileHash::kUnreadable;
  // Only a hint to the kernel to read ahead; the result does not depend on it, so its return value
  // is ignored.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Md5 md5;
  std::unique_ptr<char[]> buffer(new char[kReadBlock]);
  int64_t total = 0;
  FileHash result = FileHash::kDone;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) {
      result = FileHash::kStopped;
      break;
    }
    ssize_t got = read(fd, buffer.get(), kReadBlock);
    if (got == 0) break;
    if (got < 0) {
      // A read broken off by a signal is tried again, by way of the stop test at the top of the
      // loop, so a stop set meanwhile is noticed.
      if (errno == EINTR) continue;
      result = FileHash::kUnreadable;
      break;
    }
    md5.Update(buffer.get(), static_cast<size_t>(got));
    total += got;
  }
  close(fd);
  // Leaves before the outputs are filled, so a partly read file never yields a digest or a size.
  // An empty file does get this far as kDone, with size 0 and the MD5 of no bytes.
  if (result != FileHash::kDone) return result;
  md5.Finalize();
  md5Hex = md5.HexDigest();
  size = total;
  return result;
}

bool CheckFileMd5(const std::string& path, const std::string& expectedMd5, std::string& actualMd5,
                  int64_t& size) {
  return CheckFileMd5UnlessStopped(path, expectedMd5, kNeverStopped, actualMd5, size) ==
         FileCheck::kMatches;
}

FileCheck CheckFileMd5UnlessStopped(const std::string& path, const std::string& expectedMd5,
                                    const std::atomic<bool>& stop, std::string& actualMd5,
                                    int64_t& size) {
  switch (FileMd5UnlessStopped(path, stop, actualMd5, size)) {
    case FileHash::kDone:
      return actualMd5 == expectedMd5 ? FileCheck::kMatches : FileCheck::kDiffers;
    case FileHash::kUnreadable:
      // Returned without comparing: actualMd5 is empty here and would equal an empty expectedMd5.
      return FileCheck::kDiffers;
    case FileHash::kStopped:
      break;
  }
  return FileCheck::kStopped;
}
