#pragma once

#include <atomic>

// Set once the player exits (OnPlayerExit, on the UI thread or the exit signals' thread) and never
// cleared by the launcher: the exit is final. The worker's long steps poll it so that the process
// can end soon after the player leaves, whatever the worker was doing: the streaming patcher, the
// MD5 of a file and the walks of a folder that take ExitRequestedFlag as their stop (md5.h,
// file_util.h), the clean-up of unused downloads and of an older launcher's, the downloader's look
// at a file already on disk; and the worker takes no new step once it is set.
// What a step stopped this way left undone is done again by the next start.
// Written and read from different threads, hence atomic; relaxed loads are enough because only
// the change from false to true matters and it is acted on at the next check.
extern std::atomic<bool> ExitRequestedFlag;
