#pragma once

#include <cstdint>
#include <string>

// Outcome of a file download, as given to DownloadDoneCallback.
struct DownloadResult {
  static constexpr int Ok = 0;               // complete (and its MD5 matched, when one was given)
  static constexpr int Failed = -1;          // no server list, bad size, or a part still incomplete
  static constexpr int StartFailed = -2;     // a part could not be started on any server
  static constexpr int TransferFailed = -3;  // transfer error or HTTP status after the last attempt
  static constexpr int ChecksumFailed = -4;  // the whole file's MD5 differs after the last attempt
};

// Reply codes of the synchronous requests.
struct RequestResult {
  static constexpr int Answered = 0;
  static constexpr int NoServers = -1;
  static constexpr int Failed = -2;
};

// Callbacks are plain function pointers; `user` is the caller's value handed back unchanged (the
// update states pass their state type so a reply for a state that is gone can be dropped).
using DownloadDoneCallback = void (*)(int user, int code, const std::string& path,
                                      const std::string& message);
using DownloadProgressCallback = void (*)(int user, double bytesPerSecond);
// `data` holds `size` bytes followed by a zero byte (null when nothing arrived); valid during the
// call only.
using DataReplyCallback = void (*)(int user, int code, const std::string& url, const char* data,
                                   int size, const std::string& error);
using ProbeReplyCallback = void (*)(int user, int code, const std::string& url, bool exists,
                                    const std::string& error);

// One file to fetch, as Downloader::DownloadFile takes it.
struct DownloadRequest {
  std::string path;       // relative to a server's base URL
  std::string localFile;  // where it goes
  std::string md5;        // expected, or empty
  int64_t size = 0;
  DownloadDoneCallback onDone = nullptr;
  DownloadProgressCallback onProgress = nullptr;
  int user = 0;
  std::string record;  // its resume record; empty: "<localFile>.cfg" beside it
};

// The files of a batch, handed to the downloader one at a time as it has room for them: a caller
// walks its own list (a version map) instead of queuing every file at once. Worker thread.
class DownloadSource {
 public:
  virtual ~DownloadSource() = default;
  // The next file into `request`; false once there are no more.
  virtual bool Next(DownloadRequest& request) = 0;
};
