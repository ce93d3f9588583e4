#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Launcher/game/dialog_requests.h"
#include "Launcher/util/file_util.h"

// The free-space check before an install or an update: every place the files go must have 4 GiB
// available to the player. Places on the same file system are one place: it is asked about, and
// complained about, once.

inline constexpr uint64_t kRequiredFreeBytes = 4294967296ULL;

// Free bytes for the caller and the file system's device number of |path| (or of its nearest
// existing ancestor). false when neither can be told. The real one is QueryFreeSpace of the
// utility library; tests stand in fake file systems.
using FreeSpaceQuery =
    std::function<bool(const std::string& path, uint64_t& freeBytes, uint64_t& device)>;

struct DiskSpacePlace {
  std::string path;
  std::wstring shortageText;  // the box's text when this place is short of space
};

// Checks the places in order. A place whose space cannot be told gets a notice (no answer
// expected) and the check goes on; the first place short of space gets a box with |button1Id|
// (answer 0) and |button2Id| (answer 1) whose answer reaches |onResult|, and ends the check with
// false. true when every place has room.
bool ConfirmDiskSpace(const std::vector<DiskSpacePlace>& places, const std::wstring& button1Id,
                      const std::wstring& button2Id, const DialogResultCallback& onResult,
                      const FreeSpaceQuery& query,
                      const std::function<void(MsgBoxRequest)>& showBox);

// The amount the boxes name: " 4.00G".
std::wstring RequiredSpaceText();

// The box texts from their translations, which arrive with package updates: placeholders are
// filled in by type ({p1} the drive and {p2} the amount; "%ls" the amount), never by printf, so a
// translation with other or more "%" sequences shows oddly but cannot read stray memory.
std::wstring UpdateShortageText(const std::wstring& translation, const std::wstring& drive);
std::wstring InstallShortageText(const std::wstring& translation);
