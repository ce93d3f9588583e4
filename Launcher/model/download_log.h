#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

// The download statistics kept across runs in "Log.json" in the save folder.
struct DownloadLog {
  bool firstInstall = true;     // no game started by this launcher since the log was created
  int64_t downloadSize = 0;     // byte count at the last speed report
  uint64_t downloadSpeed = 0;   // average speed of the last report, bytes per second
  uint64_t downloadTime = 0;    // seconds of download time accumulated by the reports
  std::string downloadVersion;  // as read from the file
};

Json::Value DownloadLogToJson(const DownloadLog& log);

// Takes every member of root of the accepted type (booleans, non-negative integers, a string);
// the others keep their value. True for an object or null root; false for any other root.
bool DownloadLogFromJson(const Json::Value& root, DownloadLog& log);
