#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Everything an analytics report says about the launcher and the machine, gathered on the worker
// at the moment the report is built. The builders read nothing else, so a report is a function of
// these values and its arguments.
struct AnalyticsValues {
  // Machine facts (see machine_facts.h).
  std::string machineGuid;  // application-keyed hash of the machine id, GUID form
  std::string cpuName;
  std::string osVersion;
  std::string productName;
  std::string country;  // ISO 3166 territory of the locale
  bool hasCountry = false;

  // Launcher and model.
  std::string deviceId;
  std::string installPackageType;
  std::string gid;
  std::string language;  // code of the player's language, e.g. "en"
  std::string uiLanguage;
  std::string publicIp;
  std::string localGameVersion;
  std::string targetGameVersion;
  std::string remoteGameVersion;
  std::string preDownloadVersion;
  std::string gamePath;     // UTF-8
  std::string launcherDir;  // UTF-8, with a trailing '/'
  int32_t limitSpeedKBps = 0;
  bool hasFreeBytes = false;
  uint64_t freeBytes = 0;  // available to the user on the game folder's file system

  // The download manager's speed statistics.
  int64_t minSpeed = 100000000000;
  int64_t maxSpeed = 0;
  std::string minSpeedFile;

  // Clock.
  std::string eventDate;  // "YYYY-MM-DD", UTC
  std::string eventTime;  // "YYYY-MM-DD hh:mm:ss", UTC
  int64_t nowSeconds = 0;

  // Asked only when a report needs it.
  std::function<bool()> isGameRunning;
};
