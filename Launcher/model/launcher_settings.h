#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

// The player's settings, kept in "EnvConfig.json" in the save folder. The settings window works on
// a copy of the same record.
struct LauncherSettings {
  int32_t languageType = 0;         // index into kLanguageCodes
  std::wstring gamePath;            // the game folder, without a trailing separator
  bool closeToHide = false;         // closing the main window hides it to the tray
  bool autoUpdate = true;           // an offered game update starts by itself
  bool downloadLimit = false;       // install/update downloads are limited to downloadSpeed
  int32_t downloadSpeed = 4096;     // KB/s
  bool predlcLimit = false;         // pre-downloads are limited to predlcSpeed
  int32_t predlcSpeed = 4096;       // KB/s
  bool automaticStart = false;      // the launcher starts with the desktop session
  std::string languageCode = "en";  // derived from languageType, never stored
};

// The file's object: the nine stored members under their own names.
Json::Value SettingsToJson(const LauncherSettings& settings);

// Takes every member of root that has the accepted type (booleans only as booleans, numbers only
// when integral within the int32 range, the game path only as a string); the others keep their
// value. True for an object or null root (nothing to take); false for any other root.
bool SettingsFromJson(const Json::Value& root, LauncherSettings& settings);
