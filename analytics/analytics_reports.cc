/*
 * Moves analytics reports from the calling thread to the worker. Each Track function copies its
 * arguments into a lambda and posts it; when the worker runs the lambda, it calls the matching
 * AnalyticsReporter Send method. The model is read at that point, not when the Track function was
 * called, so the report carries the model's values and the time as they are then.
 */
#include "analytics/analytics_reports.h"

#include "analytics/analytics_reporter.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"

namespace {

// A task holds the model pointer and copies of the texts; the model outlives the worker.
template <typename Build>
bool PostToWorker(Build build) {
  return base::ThreadRegistry::PostTask(kMiscThreadId, std::move(build));
}

}  // namespace

bool TrackUiClick(LauncherModel& model, const std::string& uitype, const std::string& action) {
  // Captures the model's address, since capturing the reference by name would copy the whole
  // LauncherModel. The strings are captured by name for exactly that copy, as the caller's may be
  // gone when the task runs.
  return PostToWorker([model = &model, uitype, action] {
    AnalyticsReporter::Instance().SendUiClickEvent(*model, uitype, action);
  });
}

bool TrackLauncherDetail(LauncherModel& model, const std::string& actionId,
                         const std::string& speed, const std::string& size,
                         const std::string& downloadTime) {
  return PostToWorker([model = &model, actionId, speed, size, downloadTime] {
    AnalyticsReporter::Instance().SendLauncherDetailEvent(*model, actionId, speed, size,
                                                          downloadTime);
  });
}

bool TrackAttribution(LauncherModel& model, const std::string& eventName, const std::string& value1,
                      const std::string& value2, const std::string& value3) {
  return PostToWorker([model = &model, eventName, value1, value2, value3] {
    AnalyticsReporter::Instance().SendAttributionEvent(*model, eventName, value1, value2, value3);
  });
}

bool TrackLauncherEvent(LauncherModel& model, const std::string& printInfo,
                        const std::string& speed, const std::string& size,
                        const std::string& actionType, const std::string& step, bool sendNow) {
  // sendNow takes effect once the task runs, so an immediate report still waits for its turn on
  // the worker.
  return PostToWorker([model = &model, printInfo, speed, size, actionType, step, sendNow] {
    AnalyticsReporter::Instance().SendLauncherEvent(*model, printInfo, speed, size, actionType,
                                                    step, sendNow);
  });
}

bool TrackSettings(LauncherModel& model, const std::string& autostart, const std::string& closeSet,
                   int installSpeedLimit, int preInstallSpeedLimit) {
  return PostToWorker(
      [model = &model, autostart, closeSet, installSpeedLimit, preInstallSpeedLimit] {
        AnalyticsReporter::Instance().SendSettingsEvent(*model, autostart, closeSet,
                                                        installSpeedLimit, preInstallSpeedLimit);
      });
}
