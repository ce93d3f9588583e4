#pragma once

#include <atomic>

// Set by the main window when the player exits, cleared when an update starts applying files.
// The streaming patcher polls it so that a long patch stops soon after the player leaves.
// Written and read from different threads, hence atomic; relaxed loads are enough because only
// the change from false to true matters and it is acted on at the next check.
extern std::atomic<bool> ExitRequestedFlag;
