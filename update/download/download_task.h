#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "update/download/download_types.h"
#include "update/download/prefix_hasher.h"
#include "update/download/resume_record.h"

// One requested file: what its parts share. A file reports to onDone once; `ended` marks that
// (or that a newer request for the same local file replaced this one), after which its remaining
// parts are dropped silently.
struct DownloadFileJob {
  ~DownloadFileJob() {
    if (hash) hash->cancelled = true;
  }
  std::string path;
  std::string localFile;
  std::string md5;
  int64_t size = 0;
  DownloadDoneCallback onDone = nullptr;
  DownloadProgressCallback onProgress = nullptr;
  int user = 0;
  bool ended = false;
  PartList parts;         // outstanding ranges, mirrored into the resume record
  std::mutex recordLock;  // held while the record is rewritten
  // The MD5 taken while the file downloads (larger files with an md5), and how much of the file's
  // start it has been told is written.
  std::shared_ptr<PrefixHasher::File> hash;
  int64_t hashReady = 0;
};

// One ranged part of a file in transfer.
struct DownloadTask {
  std::shared_ptr<DownloadFileJob> job;
  CURL* handle = nullptr;
  int fd = -1;
  int attempt = 0;
  int serverIndex = 0;
  uint32_t lastFlushTick = 0;
  int partIndex = 0;
  int64_t next = 0;          // next byte to receive; bytes before it are on disk or in `buffer`
  int64_t end = 0;           // last byte of the part (inclusive)
  std::vector<char> buffer;  // received bytes not yet written, ending at `next`
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // What the resume record may claim: bytes before `claimed` are known to be on disk. Bytes in
  // [writebackFrom, writebackTo) are being written back and are claimed at the next checkpoint.
  int64_t claimed = 0;
  int64_t writebackFrom = 0;
  int64_t writebackTo = 0;

  // Per attempt.
  int64_t attemptStart = 0;      // `next` when the attempt started
  bool responseChecked = false;  // status and Content-Range looked at
  bool discardBody = false;      // an error reply: its body is not file data
  int64_t discarded = 0;
  int64_t contentRangeStart = -1;
  int64_t contentRangeTotal = -1;

  // Pacing under the player's speed limit: bytes taken since paceStartTick may run at most one
  // second ahead of `limit`; past that the transfer is paused until the budget catches up.
  int64_t limit = 0;  // bytes per second, 0 for none
  uint32_t paceStartTick = 0;
  int64_t pacedBytes = 0;
  bool throttled = false;

  bool Complete() const { return next > end; }
  int64_t FlushedOffset() const { return next - static_cast<int64_t>(buffer.size()); }
};
