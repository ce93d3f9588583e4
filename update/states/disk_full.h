#pragma once

#include <cstdint>
#include <string>

#include "Launcher/game/update_state.h"

// A disk that fills during an update is told as such: the player reads that there is no room and
// where, the log has the file and the system's error once. The files stay as they are, so the
// update goes on from where it stopped once there is room again.

// The system error a download manager's failure message ends with ("...,errno:28"), or 0.
int LocalErrorOf(const std::string& message);

// Whether the system error means the file system holding the file has no room left.
bool IsNoRoom(int error);

// Whether the file system holding |folder| has less than |bytes| free for the launcher (measured,
// whatever free space a test assumes for its checks before an update).
bool LacksRoom(const std::string& folder, int64_t bytes);

// Marks |state| as failed for want of room in |folder| while writing |file| (the relative path),
// with |neededBytes| still to be written there, and logs it once with |error|.
void FailForWantOfRoom(State& state, const std::string& folder, const std::string& file, int error,
                       int64_t neededBytes);

// Marks |state| as failed because |file| (the relative path), |bytes| long, is larger than the
// |freeBytes| the file system holding |folder| has free: no update could fetch or place it, so
// nothing of it is fetched. Logged once; the box is the one of a disk without room.
void FailForFileOverFreeSpace(State& state, const std::string& folder, const std::string& file,
                              int64_t bytes, uint64_t freeBytes);

// The error box's text for such a failure: the not-enough-space text with the bytes needed, and
// on a line of its own the folder (the box's detail line is too narrow for a path).
std::wstring NoRoomText(int64_t neededBytes, const std::string& folder);
