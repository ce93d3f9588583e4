#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

// The server configuration of "setting.json" in the save folder; read once at start, never
// written by the launcher.
struct GateConfig {
  std::string GateKey;                // replaces the built-in gate key when not empty
  std::vector<std::string> GateURLs;  // replaces the built-in gate servers when not empty
  bool QaGate = false;                // adds the test flag to the gate query
  bool DisableAutoEnterGame = false;  // no automatic game start after a check
  std::vector<std::string> DlcURLs;   // replaces the gate's content servers when not empty
  std::string ActivityURL;            // replaces the gate's web page address when not empty
  int32_t RefreshInterval = 0;        // minutes; used only when 1 to 99
  int32_t UpdateInterval = 0;         // minutes; used only when 1 to 99
  std::string TrackURL;               // replaces the built-in analytics address when not empty
};

// Takes every usable member of root, converting leniently: texts also from numbers and booleans,
// lists from an array or a single value (appended), booleans also from numbers (not zero is true),
// intervals from integers, booleans or fractions (cut towards zero) within the int32 range. A null
// member, or one that cannot be converted (an array where text is expected, a string where a
// number is), counts as absent. A root that is not an object gives nothing.
void GateConfigFromJson(const Json::Value& root, GateConfig& config);
