#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "analytics/analytics_values.h"
#include "analytics/machine_facts.h"

class Downloader;
class LauncherModel;
class ReportSender;
struct DownloaderConfig;
struct LauncherSettings;

// What the builders read besides the model: the clock and the machine. The defaults are this
// machine and the real clock; tests install fixed ones.
struct ReporterEnvironment {
  std::function<std::time_t()> clock;                 // time(nullptr) when empty
  std::function<const MachineFacts&()> machineFacts;  // GetMachineFacts when empty
  std::function<std::string()> deviceId;              // GetUdid when empty
  std::function<bool()> isGameRunning;                // IsGameRunning when empty
  std::function<std::string()> launcherDir;           // GetModuleDirectory when empty
};

// Values the UI thread owns (the player's settings and the interface language). The UI thread
// publishes a copy whenever they change, so a builder on the worker never reads a half-written
// text.
struct AnalyticsUiValues {
  std::string languageCode;
  std::wstring gamePath;
  int32_t downloadSpeedKBps = 0;
  std::string uiLanguage;
};

// UI thread: publishes the player's settings and the interface language (empty: the settings'
// language code) for the builders.
void PublishAnalyticsSettings(const LauncherSettings& settings, const std::string& uiLanguage);

// Worker start-up and clean-up: the process's sender of immediate reports, set up like the worker's
// download manager and installed in the reporter; stopping drops what it has not sent yet.
bool StartImmediateReportSender(const DownloaderConfig& config);
void StopImmediateReportSender();

// The builders of the five reports: run on the worker thread by the posters' tasks
// (analytics_reports.h), they gather the values, build the body and hand it to the download
// manager, queued or at once.
class AnalyticsReporter {
 public:
  static AnalyticsReporter& Instance();
  AnalyticsReporter() = default;
  AnalyticsReporter(const AnalyticsReporter&) = delete;
  AnalyticsReporter& operator=(const AnalyticsReporter&) = delete;

  // Configuration, any thread.
  void SetEnvironment(const ReporterEnvironment& environment);
  // The download manager that queues and sends (the worker's; Downloader::Instance when unset).
  void SetDownloader(Downloader* downloader);
  // When set and running, reports that must leave at once go through it instead of blocking the
  // worker; otherwise they are sent on the worker as before.
  void SetSender(ReportSender* sender);
  // UI thread: the current settings and interface language. Until the first call the builders
  // read the model's settings.
  void PublishUiValues(const AnalyticsUiValues& values);
  // Back to reading the model's settings (tests).
  void ForgetUiValues();

  // Worker thread.
  AnalyticsValues Collect(LauncherModel& model);
  void SendUiClickEvent(LauncherModel& model, const std::string& uitype, const std::string& action);
  void SendLauncherDetailEvent(LauncherModel& model, const std::string& actionId,
                               const std::string& speed, const std::string& size,
                               const std::string& downloadTime);
  void SendAttributionEvent(LauncherModel& model, const std::string& eventName,
                            const std::string& value1, const std::string& value2,
                            const std::string& value3);
  void SendLauncherEvent(LauncherModel& model, const std::string& printInfo,
                         const std::string& speed, const std::string& size,
                         const std::string& actionType, const std::string& step, bool sendNow);
  void SendSettingsEvent(LauncherModel& model, const std::string& autostart,
                         const std::string& closeSet, int installSpeedLimit,
                         int preInstallSpeedLimit);

 private:
  Downloader& downloader();
  // Queued (sendNow false) on the worker's download manager; at once through the sender when one
  // runs, else on the worker.
  void Hand(const std::string& body, const std::string& url, bool sendNow);

  mutable std::mutex lock_;
  ReporterEnvironment environment_;   // guarded by lock_
  Downloader* downloader_ = nullptr;  // guarded by lock_
  ReportSender* sender_ = nullptr;    // guarded by lock_
  bool hasUiValues_ = false;          // guarded by lock_
  AnalyticsUiValues uiValues_;        // guarded by lock_
};
