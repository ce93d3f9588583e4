#pragma once

#include "platform/window_types.h"
#include "ui/resource/ui_messages.h"

// The window messages shared by the worker, the main window and the game client's windows. The
// numbers are fixed: the game client (another program) sends and expects them.
constexpr platform::MessageId kMsgTrayNotify = 2025;
constexpr platform::MessageId kMsgShowMainWindow =
    2026;  // wParam 0, 1 (check; lParam 1 = launch) or 2 (restart check)
constexpr platform::MessageId kMsgHideToTray = 2027;
constexpr platform::MessageId kMsgExitLauncher = 2028;
constexpr platform::MessageId kMsgReleaseHover = 2125;
constexpr platform::MessageId kMsgRefreshState = 2126;
constexpr platform::MessageId kMsgCheckProgress = 2127;     // lParam percent
constexpr platform::MessageId kMsgDownloadSpeed = 2128;     // remaining seconds, bytes per second
constexpr platform::MessageId kMsgDownloadProgress = 2129;  // total bytes, bytes done
constexpr platform::MessageId kMsgDownloadPaused = 2130;    // lParam 1 paused, 0 resumed
constexpr platform::MessageId kMsgConfigReloaded = 2225;
constexpr platform::MessageId kMsgPeriodicRefresh = 2226;
constexpr platform::MessageId kMsgGameUpdateAvailable = 2325;
constexpr platform::MessageId kMsgPreDownloadPanel = 2326;  // page (-1 stopped), page argument
constexpr platform::MessageId kMsgAnimationTick = 2425;

// Between the main window and the game client.
constexpr platform::MessageId kMsgGameRegister = 2525;                // lParam: the game's window
constexpr platform::MessageId kMsgGameGetPreDownloadState = 2526;     // game asks
constexpr platform::MessageId kMsgGamePreDownloadState = 2527;        // lParam 0..4
constexpr platform::MessageId kMsgGameGetPreDownloadProgress = 2528;  // game asks
constexpr platform::MessageId kMsgGamePreDownloadProgress = 2529;     // total bytes, bytes done
constexpr platform::MessageId kMsgGameGetPreDownloadSpeed = 2530;     // game asks
constexpr platform::MessageId kMsgGamePreDownloadSpeed = 2531;        // remaining s, bytes per s
constexpr platform::MessageId kMsgGamePing = 2532;                    // both ways

// lParam of kMsgGamePreDownloadState: what the game is told about the pre-download.
enum GamePreDownloadState : int {
  kGamePreDownloadNone = 0,
  kGamePreDownloadAvailable = 1,
  kGamePreDownloadPausedOrBusy = 2,
  kGamePreDownloadDownloading = 3,
  kGamePreDownloadFinished = 4,
};

// Sent by the UI framework to the window that became the last of its window list.
constexpr platform::MessageId kMsgBecameTopWindow = ui::kMsgBecameTopWindow;

// The name of a message above ("HideToTray" for kMsgHideToTray), for the log; "?" for others.
inline const char* LauncherMessageName(platform::MessageId message) {
  switch (message) {
    case kMsgTrayNotify:
      return "TrayNotify";
    case kMsgShowMainWindow:
      return "ShowMainWindow";
    case kMsgHideToTray:
      return "HideToTray";
    case kMsgExitLauncher:
      return "ExitLauncher";
    case kMsgReleaseHover:
      return "ReleaseHover";
    case kMsgRefreshState:
      return "RefreshState";
    case kMsgCheckProgress:
      return "CheckProgress";
    case kMsgDownloadSpeed:
      return "DownloadSpeed";
    case kMsgDownloadProgress:
      return "DownloadProgress";
    case kMsgDownloadPaused:
      return "DownloadPaused";
    case kMsgConfigReloaded:
      return "ConfigReloaded";
    case kMsgPeriodicRefresh:
      return "PeriodicRefresh";
    case kMsgGameUpdateAvailable:
      return "GameUpdateAvailable";
    case kMsgPreDownloadPanel:
      return "PreDownloadPanel";
    case kMsgAnimationTick:
      return "AnimationTick";
    case kMsgGameRegister:
      return "GameRegister";
    case kMsgGameGetPreDownloadState:
      return "GameGetPreDownloadState";
    case kMsgGamePreDownloadState:
      return "GamePreDownloadState";
    case kMsgGameGetPreDownloadProgress:
      return "GameGetPreDownloadProgress";
    case kMsgGamePreDownloadProgress:
      return "GamePreDownloadProgress";
    case kMsgGameGetPreDownloadSpeed:
      return "GameGetPreDownloadSpeed";
    case kMsgGamePreDownloadSpeed:
      return "GamePreDownloadSpeed";
    case kMsgGamePing:
      return "GamePing";
    case kMsgBecameTopWindow:
      return "BecameTopWindow";
    default:
      return "?";
  }
}

// Window properties whose value is the window's own handle.
inline constexpr char kLauncherWindowProperty[] = "_QLM_LAUNCHER_JAPAN";
inline constexpr char kGameWindowProperty[] = "_QLM_GAME_JAPAN";
// The launcher's single-instance lock, and the game client's.
inline constexpr char kLauncherInstanceLock[] = "_QLM_LAUNCHER_JAPAN";
inline constexpr char kGameInstanceLock[] = "_Druv_Instance_";
// Put by the game guard into the environment of the program it starts: the guard's process id.
// The guard holds kGameInstanceLock for its whole tree, so a client of ours started under it finds
// the lock taken by its own guard, not by another game.
inline constexpr char kGameGuardPidVariable[] = "QLM_GAME_GUARD_PID";
// WM_CLASS of the game client's windows.
inline constexpr char kGameWindowClass[] = "UnityWndClass";
