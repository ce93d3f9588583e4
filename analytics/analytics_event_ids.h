#pragma once

#include <string>

// The situations reported both as a launcher detail event (action id) and as an attribution query
// (event name). Callers pass the matching pair. There is no "19".
inline constexpr char kActionStartOpen[] = "13";
inline constexpr char kActionDownloadGame[] = "14";
inline constexpr char kActionPauseGame[] = "15";
inline constexpr char kActionContinueDownload[] = "16";
inline constexpr char kActionDownloadFinish[] = "17";
inline constexpr char kActionPlayGame[] = "18";
inline constexpr char kActionUpdateGame[] = "20";
inline constexpr char kActionUpdateLauncher[] = "21";
inline constexpr char kActionUpdateFinish[] = "22";
inline constexpr char kActionApplyUpdateSuccess[] = "23";

inline constexpr char kEventStartOpen[] = "click_launch_start_open";
inline constexpr char kEventDownloadGame[] = "click_launch_download_game";
inline constexpr char kEventPauseGame[] = "click_launch_pause_game";
inline constexpr char kEventContinueDownload[] = "click_launch_continue_download_game";
inline constexpr char kEventDownloadFinish[] = "download_game_finish";
inline constexpr char kEventPlayGame[] = "click_launch_play_game";
inline constexpr char kEventUpdateGame[] = "click_launch_update_game";
inline constexpr char kEventUpdateLauncher[] = "click_launch_update_launcher";
inline constexpr char kEventUpdateFinish[] = "update_game_finish";
inline constexpr char kEventApplyUpdateSuccess[] = "apply_update_game_success";

// Only these carry speed, size and download time: the three ids in the detail event, the three
// names in the attribution query.
bool ActionIdCarriesSpeed(const std::string& actionId);
bool EventNameCarriesValues(const std::string& eventName);
