#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// RFC 1321 MD5 of a byte stream fed in any split. The launcher's only checksum: version maps,
// downloads and the game's launch argument all compare the 32-character lower-case hex form.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t count);
  // Computes the digest of everything fed so far. The context keeps its running state, so more
  // bytes may be fed afterwards and finalised again.
  void Finalize();
  // The 32 lower-case hex characters of the last Finalize (empty before the first one).
  std::string HexDigest() const;
  const uint8_t* Digest() const { return digest_; }

 private:
  EVP_MD_CTX* ctx_;
  bool finalized_ = false;
  uint8_t digest_[16] = {};
};

// MD5 of a byte string as 32 lower-case hex characters.
std::string Md5Hex(const std::string& bytes);

// A whole message for Md5HexMany.
struct Md5Input {
  const void* data;
  size_t size;
};
// The MD5s of many whole messages as 32 lower-case hex characters each (hexOut[i] for inputs[i]).
// Small messages are hashed side by side in vector lanes, several times faster than one by one.
void Md5HexMany(const Md5Input* inputs, size_t count, std::string* hexOut);

// MD5 of the rest of an open binary stream; size receives the number of bytes hashed. False when
// the stream fails before its end (a read error), with md5Hex left empty.
bool FileMd5(std::istream& in, std::string& md5Hex, int64_t& size);

// MD5 of the file at path. False when it cannot be opened or read.
bool FileMd5(const std::string& path, std::string& md5Hex, int64_t& size);

// What the MD5 of a file that may be stopped came to.
enum class FileHash { kDone, kUnreadable, kStopped };
// FileMd5 that gives up once |stop| is set (ExitRequestedFlag, say), looked at before the file is
// opened and before each read of at most 1 MiB, so a large file is left within a few MB. Anything
// but kDone leaves md5Hex empty and size 0.
FileHash FileMd5UnlessStopped(const std::string& path, const std::atomic<bool>& stop,
                              std::string& md5Hex, int64_t& size);

// actualMd5 := the file's MD5 (empty when it cannot be read), size := its length; true only when
// actualMd5 equals expectedMd5 exactly (case-sensitive).
bool CheckFileMd5(const std::string& path, const std::string& expectedMd5, std::string& actualMd5,
                  int64_t& size);

// What a check that may be stopped came to. kStopped says nothing of the file: whoever asked
// must neither keep it as right nor drop it as wrong.
enum class FileCheck { kMatches, kDiffers, kStopped };
// CheckFileMd5 that gives up as FileMd5UnlessStopped does; a file that cannot be read differs.
FileCheck CheckFileMd5UnlessStopped(const std::string& path, const std::string& expectedMd5,
                                    const std::atomic<bool>& stop, std::string& actualMd5,
                                    int64_t& size);
