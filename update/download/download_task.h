#pragma once

#include <curl/curl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Launcher/util/md5.h"
#include "update/download/disk_writer.h"
#include "update/download/download_types.h"
#include "update/download/prefix_hasher.h"
#include "update/download/resume_record.h"
#include "update/download/write_buffer.h"

// One requested file: what its parts share. A file reports to onDone once; `ended` marks that
// (or that a newer request for the same local file replaced this one), after which its remaining
// parts are dropped silently. Worker thread only (the downloader and its FileAssembler): the
// helper threads see only what is handed to them, a DiskWriter::Part or a PrefixHasher::File.
struct DownloadFileJob {
  ~DownloadFileJob() {
    if (hash) hash->cancelled = true;
    if (preparedFd >= 0) close(preparedFd);
  }
  std::string path;
  std::string localFile;
  std::string record;  // the resume record's path (ResumeRecordPath)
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
  // A small file's MD5 taken in the write path from the bytes as they are written, in order from
  // the start; `inlineHashed` is how many. Null when the file is hashed by the helper or has no
  // md5.
  std::unique_ptr<Md5> inlineMd5;
  int64_t inlineHashed = 0;
  // A small file written whole in one piece keeps its bytes instead, until its MD5 is taken side
  // by side with other such files' (`kept` is then released and `keptDigest` set).
  bool keptWhole = false;
  WriteBuffer kept;
  uint32_t keptTick = 0;
  std::string keptDigest;
  // A resume record may exist for this file (one was found, or a part has written one): only then
  // is there one to delete when the file completes.
  bool recordMayExist = false;
  // What of the file a later request could still use: bytes an earlier run left on disk (its
  // accepted record's claim) and whether any byte arrived for this request. A file that fails for
  // good with neither is only its placeholder.
  int64_t bytesFromEarlierRuns = 0;
  bool received = false;
  // errno of the last write to the local file that failed (ENOSPC: the disk is full), 0 for none.
  int writeError = 0;
  // The local file is to be sized to `size` before its first part writes. Not done when the file
  // is queued: an update queues every file of the game at once, and a descriptor held per queued
  // file would soon leave none for the transfers themselves. The files of the next wave's parts
  // are sized while the running wave waits for the server; `preparedFd` is then the descriptor,
  // handed to the first part that starts (-1: none).
  bool sizeOnStart = false;
  int preparedFd = -1;
  // The flush of the whole file once every byte is in it and its MD5 matched.
  std::shared_ptr<const DiskWriter::FileSync> finalSync;
};

// One ranged part of a file in transfer. Owned by the downloader's queue, its running list or
// its list of files waiting for their MD5, through std::unique_ptr. Worker thread only; the
// running list is walked under the downloader's lock, as other threads read it.
struct DownloadTask {
  std::shared_ptr<DownloadFileJob> job;
  CURL* handle = nullptr;
  int fd = -1;
  int attempt = 0;
  int serverIndex = 0;
  uint32_t lastFlushTick = 0;
  int partIndex = 0;
  int64_t next = 0;    // next byte to receive; bytes before it are on disk or in `buffer`
  int64_t end = 0;     // last byte of the part (inclusive)
  WriteBuffer buffer;  // received bytes not yet written, ending at `next`
  // Set while a large part's blocks go to the disk writer (per attempt).
  std::shared_ptr<DiskWriter::Part> disk;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Bytes before `claimed` are in a checkpoint: the record writer syncs them before its record
  // claims them.
  int64_t claimed = 0;

  // Per attempt.
  int64_t attemptStart = 0;      // `next` when the attempt started
  uint32_t lastDataTick = 0;     // when the attempt started or last received file data
  bool transferEnded = false;    // libcurl reports it ended; handled when its wave has ended
  int64_t receiveLimit = 0;      // its share of the player's limit, bytes per second (0: none)
  bool responseChecked = false;  // status and Content-Range looked at
  bool discardBody = false;      // an error reply: its body is not file data
  int64_t discarded = 0;
  int64_t contentRangeStart = -1;
  int64_t contentRangeTotal = -1;

  // Paused by the write callback because the transfers ran ahead of the player's speed limit;
  // resumed when the shared budget has caught up.
  bool throttled = false;

  bool Complete() const { return next > end; }
  int64_t FlushedOffset() const { return next - static_cast<int64_t>(buffer.size()); }
};
