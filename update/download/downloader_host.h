#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the download manager needs from the rest of the launcher: the main window's download
// messages, the player's speed-limit settings, the gate configuration, the download statistics of
// "Log.json" and the analytics reports. The launcher model implements it; every method has a
// harmless default so tests override only what they look at. Called on the worker thread.
class DownloaderHost {
 public:
  virtual ~DownloaderHost() = default;

  // kMsgDownloadProgress (total bytes, bytes done).
  virtual void NotifyDownloadProgress(int64_t /*totalBytes*/, int64_t /*doneBytes*/) {}
  // kMsgDownloadSpeed (remaining seconds, bytes per second).
  virtual void NotifyDownloadSpeed(int64_t /*remainingSeconds*/, int64_t /*bytesPerSecond*/) {}
  // kMsgDownloadPaused (0, 1 paused / 0 resumed).
  virtual void NotifyDownloadPaused(bool /*paused*/) {}

  // The player's limit for mode 0 (downloads) or 1 (pre-downloads) in KB/s, 0 for no limit.
  virtual int SpeedLimitKBps(int /*mode*/) { return 0; }
  // "UseWebExtraParam" of the gate reply: append "?t=<tick>" to file URLs.
  virtual bool UseWebExtraParam() { return false; }
  // The configured content servers ("DlcURLs" of setting.json); they win over a gate's list.
  virtual std::vector<std::string> ConfiguredContentServers() { return {}; }

  // DownloadLog of "Log.json": downloadSize, and the figures of a finished batch.
  virtual int64_t RecordedDownloadSize() { return 0; }
  virtual void SetRecordedDownloadSize(int64_t /*bytes*/) {}
  virtual void RecordDownloadStats(double /*bytesPerSecond*/, int64_t /*bytes*/,
                                   int64_t /*seconds*/) {}

  // Analytics reports built by the analytics layer from these figures.
  virtual void TrackLauncherEvent(const std::string& /*printInfo*/, const std::string& /*speed*/,
                                  const std::string& /*size*/, const std::string& /*actionType*/,
                                  const std::string& /*step*/, bool /*sendNow*/) {}
  virtual void TrackLauncherDetail(const std::string& /*actionId*/, const std::string& /*speed*/,
                                   const std::string& /*size*/, const std::string& /*seconds*/) {}
  virtual void TrackAttribution(const std::string& /*eventName*/, const std::string& /*speed*/,
                                const std::string& /*size*/, const std::string& /*seconds*/) {}
};
