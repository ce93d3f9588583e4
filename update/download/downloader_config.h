#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Addresses, timeouts and limits of the download manager in one place, so tests point everything
// at loopback servers and use short timeouts. Defaults are the shipped values.
struct DownloaderConfig {
  // Gate servers ("GateURLs" of setting.json when given, else the built-in list).
  std::vector<std::string> gateServers = DefaultGateServers();
  std::string trackingUrl = DefaultTrackingUrl();
  std::string attributionUrl = DefaultAttributionUrl();
  // Folder of "dltrace.log"; created when missing.
  std::string saveDir = "./save";

  // Certificates are always verified; an extra CA file (PEM) to trust, empty for the system store.
  std::string caFile;
  // Plain http is refused unless this is set, and then only to loopback hosts (local test servers).
  bool allowLoopbackHttp = false;

  int attemptsPerServer = 3;
  // Transfers running at once; also the size of the handle pool. The player's speed limit is
  // shared by the transfers that are running, whatever their number.
  int maxActiveTransfers = 5;
  int64_t partSize = 32 * 1024 * 1024;
  // Verified files waiting for their flush to the disk, about 1.5 KiB each. Beyond this many the
  // disk, not the network, sets the pace, and more transfers would only pile files up in memory.
  // Small files are flushed a few hundred at a time (one flush of their file system, which on a
  // busy disk takes a fraction of a second), so the bound is well above that.
  int maxFilesFlushing = 1024;

  enum class Refill {
    // Finished transfers are collected, and their slots refilled, only once the whole wave of
    // transfers has ended: the first design's behaviour. A wave waits for its slowest transfer,
    // which for small files made the refills the limit (0.9 times curl's five transfers).
    kWave,
    // A finished transfer is collected, and its slot refilled, on the pass in which it ends.
    // Reports, retries and their order per file stay the same; only slots refill sooner. The
    // download benchmark measures both.
    kEachEnd,
  };
  Refill refill = Refill::kEachEnd;

  // File transfers: connect timeout, and a stall limit instead of a deadline per part, so a part
  // under the player's own speed limit or a long pause never times out. A transfer has stalled
  // when neither it nor any other transfer has received anything for this long: the parts of a
  // file share their connection earliest first, so a later part may wait its turn longer. Every
  // running transfer then starts again on a new connection.
  long transferConnectTimeoutMs = 10000;
  long lowSpeedSeconds = 60;
  // Synchronous requests: connect and total timeouts.
  long probeConnectTimeoutMs = 10000, probeTimeoutMs = 60000;
  long fetchConnectTimeoutMs = 5000, fetchTimeoutMs = 8000;
  long memoryConnectTimeoutMs = 10000, memoryTimeoutMs = 60000;
  long reportConnectTimeoutMs = 6000, reportTimeoutMs = 6000;
  // Largest reply body kept in memory: version maps and patch lists, and report replies.
  int64_t maxMemoryReply = 64 * 1024 * 1024;
  int64_t maxReportReply = 1024 * 1024;

  // Milliseconds of a monotonic clock that keeps counting in suspend (the design's tick count).
  std::function<uint32_t()> nowMs;

  static std::vector<std::string> DefaultGateServers();
  static std::string DefaultTrackingUrl();
  static std::string DefaultAttributionUrl();
};
