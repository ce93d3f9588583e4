#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_types.h"

// The balloon request another program (the game) sends the main window as WM_COPYDATA with tag
// 0: a fixed record of UTF-16 fields and a window to flash. The layout is shared with the game
// and never changes.
struct TrayBalloonRequest {
  std::wstring title;
  std::wstring text;
  std::wstring soundFile;  // empty: no sound
  platform::WindowHandle window = 0;
};

inline constexpr std::size_t kTrayBalloonRequestSize = 2696;
inline constexpr std::size_t kBalloonTitleUnits = 64;
inline constexpr std::size_t kBalloonTextUnits = 256;
inline constexpr std::size_t kBalloonSoundUnits = 1024;
inline constexpr std::size_t kBalloonTitleOffset = 0;
inline constexpr std::size_t kBalloonTextOffset = 128;
inline constexpr std::size_t kBalloonSoundOffset = 640;
inline constexpr std::size_t kBalloonWindowOffset = 2688;

// Reads a record. A record shorter than the full size is refused (nullopt): its fields would lie
// beyond what was sent. Each text ends at its NUL or, without one, at the end of its field.
std::optional<TrayBalloonRequest> ParseTrayBalloonRequest(const std::uint8_t* data,
                                                          std::size_t size);

// The record as the sender writes it; texts longer than their field are cut to leave room for
// the NUL.
std::vector<std::uint8_t> EncodeTrayBalloonRequest(const TrayBalloonRequest& request);
