#pragma once

// The keys of LauncherModel::versionMaps: the version maps the update machine works on, per stage
// (the launcher's own files, the game, the next game version's pre-download) and role (installed,
// served, to fetch, patches on offer).
inline constexpr char kLocalLauncherSlot[] = "_local_launcher_version_";
inline constexpr char kRemoteLauncherSlot[] = "_remote_launcher_version_";
inline constexpr char kUpdateLauncherSlot[] = "_update_launcher_version_";
inline constexpr char kLauncherPatchSlot[] = "_launcher_patch_version_";
inline constexpr char kLocalGameSlot[] = "_local_game_version_";
inline constexpr char kRemoteGameSlot[] = "_remote_game_version_";
inline constexpr char kUpdateGameSlot[] = "_update_game_version_";
inline constexpr char kGamePatchSlot[] = "_game_patch_version_";
inline constexpr char kLocalPreDownloadSlot[] = "_local_predownload_version_";
inline constexpr char kRemotePreDownloadSlot[] = "_remote_predownload_version_";
inline constexpr char kUpdatePreDownloadSlot[] = "_update_predownload_version_";
inline constexpr char kPreDownloadPatchSlot[] = "_predownload_patch_version_";
