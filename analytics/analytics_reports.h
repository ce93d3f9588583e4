#pragma once

#include <string>

class LauncherModel;

// The five report posters. Any thread: the arguments are copied into a task for the worker thread
// (kMiscThreadId), whose builder runs on a later turn of its loop, also when the poster runs on
// the worker itself. Without a worker loop the report is dropped. True when it was posted.
// Text arguments are UTF-8.

// Queued.
bool TrackUiClick(LauncherModel& model, const std::string& uitype, const std::string& action);
// At once.
bool TrackLauncherDetail(LauncherModel& model, const std::string& actionId,
                         const std::string& speed, const std::string& size,
                         const std::string& downloadTime);
// At once, to the attribution endpoint.
bool TrackAttribution(LauncherModel& model, const std::string& eventName, const std::string& value1,
                      const std::string& value2, const std::string& value3);
// Queued or at once, as asked.
bool TrackLauncherEvent(LauncherModel& model, const std::string& printInfo,
                        const std::string& speed, const std::string& size,
                        const std::string& actionType, const std::string& step, bool sendNow);
// Queued.
bool TrackSettings(LauncherModel& model, const std::string& autostart, const std::string& closeSet,
                   int installSpeedLimit, int preInstallSpeedLimit);
