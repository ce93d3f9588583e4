#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "analytics/analytics_values.h"

// The four JSON analytics events and the attribution query. Pure functions of the gathered values
// and the caller's arguments; the result is the exact text handed to the download manager.

inline constexpr char kAnalyticsGameId[] = "10043";
inline constexpr char kAnalyticsPackageId[] = "com.vornixgames.qlm.pc.jp";
// The attribution service knows the game by the game window's property name.
inline constexpr char kAttributionGameId[] = "_QLM_GAME_JAPAN";

// One line, members in ascending byte order of their names, raw UTF-8.
std::string WriteAnalyticsBody(const Json::Value& body);
// Bytes per second as MiB/s with three decimals, through single precision as the service expects.
std::string FormatMebibytesPerSecond(int64_t bytesPerSecond);
// Bytes as GiB with three decimals, through single precision.
std::string FormatGibibytes(uint64_t bytes);
// ASCII letters only; other bytes (UTF-8 included) stay as they are.
std::string AsciiLower(std::string text);

std::string BuildUiClickEvent(const AnalyticsValues& values, const std::string& uitype,
                              const std::string& action);
std::string BuildLauncherDetailEvent(const AnalyticsValues& values, const std::string& actionId,
                                     const std::string& speed, const std::string& size,
                                     const std::string& downloadTime);
std::string BuildLauncherEvent(const AnalyticsValues& values, const std::string& printInfo,
                               const std::string& speed, const std::string& size,
                               const std::string& actionType, const std::string& step);
std::string BuildSettingsEvent(const AnalyticsValues& values, const std::string& autostart,
                               const std::string& closeSet, int installSpeedLimit,
                               int preInstallSpeedLimit);
std::string BuildAttributionQuery(const AnalyticsValues& values, const std::string& eventName,
                                  const std::string& value1, const std::string& value2,
                                  const std::string& value3);

// "if_install_play" of a "pre_install" launcher event: "1" when the pre-download version is newer
// than the installed game (and is the pending version, when one is pending) and the game runs or
// is being started ("rungame"), "0" when it is newer and the game does not run, else "-1".
std::string IfInstallPlay(const AnalyticsValues& values, bool runGame);
