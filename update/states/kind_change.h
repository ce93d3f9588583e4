#pragma once

#include <cstdint>
#include <string>

#include "Launcher/model/version_map.h"

class State;

// A release may make a file of the game a folder, or a folder a file ("data/pack" in one version,
// "data/pack/a.bin" in the next, or the reverse): the place the new file needs is then taken by
// what the installed version left there. That gives way when it is the installed version's own and
// the new version no longer lists it: a file the installed map lists, a folder the installed map
// lists files below that holds nothing but such files and folders. It goes one file at a time, each
// removal final whatever follows, so an apply killed part-way finds only the rest to remove the
// next time. What no version listed (the player's own) is never touched: the player is told which
// path stands in the way.

struct PlaceClearing {
  enum Outcome : uint8_t {
    kNothingInTheWay,  // the place is a folder path of folders, and no folder at the file's name
    kCleared,          // what stood there was the installed version's, and is gone
    kPlayersOwn,       // |inTheWay| is no file of the installed version, or the new one lists it
    kNotRemoved,       // |inTheWay| would give way, but its removal failed with |error|
  };
  Outcome outcome = kNothingInTheWay;
  std::string inTheWay;  // relative to the game folder
  int error = 0;
};

// Whether placing a file failed for a file or folder of the other kind in its way.
bool IsKindInTheWay(int error);

// Clears the place game file |path| needs below |gameFolder| (with a trailing '/'): each folder
// above it, and its own name, where a folder stands. |installed| is the installed version's map as
// its file holds it (empty when there is none: nothing gives way), |next| the new version's.
PlaceClearing ClearPlaceOf(const std::string& gameFolder, const std::string& path,
                           const VersionMap& installed, const VersionMap& next);

// Marks |state| failed because |inTheWay| (relative to |gameFolder|), the player's own, stands
// where the new version puts |path|, and logs it once.
void FailForPathInTheWay(State& state, const std::string& gameFolder, const std::string& path,
                         const std::string& inTheWay);

// The error box's text for such a failure: what to do, and on a line of its own the path.
std::wstring PathInTheWayText(const std::string& absolutePath);

// Tests: called after each file or folder removed to clear a place, with the count so far.
using ClearedHook = void (*)(int removed);
void SetClearedHookForTesting(ClearedHook hook);
