/*
 * Builds the launcher's analytics reports and chooses how they leave. Each Send method has Collect
 * take a snapshot of settings, model, machine facts, download speeds and clock, passes it to a
 * Build function for the text, and gives that text with its URL to Hand. Hand offers immediate
 * reports to the installed ReportSender and leaves the rest to the download manager. One mutex
 * guards the configuration and the published settings; building and sending run with it released.
 * The sender is installed after it starts and removed before it stops.
 */
#include "analytics/analytics_reporter.h"

#include "Launcher/game/game_process.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/system_info.h"
#include "Launcher/util/udid.h"
#include "analytics/analytics_events.h"
#include "analytics/report_sender.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "update/download/downloader.h"

namespace {

ReportSender& ImmediateReportSender() {
  static ReportSender sender;
  return sender;
}

}  // namespace

// Fills the same four fields that Collect otherwise reads from the model, so published values
// replace the model's as a set. With languageCode "ja" and an empty uiLanguage, both languages are
// reported as "ja".
void PublishAnalyticsSettings(const LauncherSettings& settings, const std::string& uiLanguage) {
  AnalyticsUiValues values;
  values.languageCode = settings.languageCode;
  values.gamePath = settings.gamePath;
  values.downloadSpeedKBps = settings.downloadSpeed;
  values.uiLanguage = uiLanguage.empty() ? settings.languageCode : uiLanguage;
  AnalyticsReporter::Instance().PublishUiValues(values);
}

bool StartImmediateReportSender(const DownloaderConfig& config) {
  // A failed start returns before SetSender, so the reporter keeps the sender it had; with none
  // set, immediate reports go through the download manager's PostReport.
  if (!ImmediateReportSender().Start(config)) return false;
  AnalyticsReporter::Instance().SetSender(&ImmediateReportSender());
  return true;
}

void StopImmediateReportSender() {
  // Detached before Stop, so a Hand call that reads sender_ after this finds null and uses the
  // download manager, not a sender that is shutting down.
  AnalyticsReporter::Instance().SetSender(nullptr);
  ImmediateReportSender().Stop();
}

AnalyticsReporter& AnalyticsReporter::Instance() {
  static AnalyticsReporter reporter;
  return reporter;
}

void AnalyticsReporter::SetEnvironment(const ReporterEnvironment& environment) {
  std::lock_guard<std::mutex> hold(lock_);
  environment_ = environment;
}

void AnalyticsReporter::SetDownloader(Downloader* downloader) {
  std::lock_guard<std::mutex> hold(lock_);
  downloader_ = downloader;
}

void AnalyticsReporter::SetSender(ReportSender* sender) {
  std::lock_guard<std::mutex> hold(lock_);
  sender_ = sender;
}

void AnalyticsReporter::PublishUiValues(const AnalyticsUiValues& values) {
  std::lock_guard<std::mutex> hold(lock_);
  uiValues_ = values;
  hasUiValues_ = true;
}

void AnalyticsReporter::ForgetUiValues() {
  std::lock_guard<std::mutex> hold(lock_);
  uiValues_ = AnalyticsUiValues();
  hasUiValues_ = false;
}

// Takes lock_ itself, and std::mutex is not recursive, so it must not be called with lock_ held.
// The returned reference is used after the lock is released, so a manager given to SetDownloader
// has to outlive that use.
Downloader& AnalyticsReporter::downloader() {
  std::lock_guard<std::mutex> hold(lock_);
  return downloader_ ? *downloader_ : Downloader::Instance();
}

AnalyticsValues AnalyticsReporter::Collect(LauncherModel& model) {
  ReporterEnvironment environment;
  AnalyticsUiValues ui;
  bool hasUi = false;
  {
    // Copies the shared state so that the environment's callbacks and downloader() below run
    // without lock_; calling downloader() inside this block would deadlock.
    std::lock_guard<std::mutex> hold(lock_);
    environment = environment_;
    ui = uiValues_;
    hasUi = hasUiValues_;
  }
  // A separate flag is needed because published values may be empty: an empty published gamePath
  // stays empty and is not replaced from the model.
  if (!hasUi) {
    ui.languageCode = model.settings.languageCode;
    ui.gamePath = model.settings.gamePath;
    ui.downloadSpeedKBps = model.settings.downloadSpeed;
    ui.uiLanguage = model.settings.languageCode;
  }

  AnalyticsValues values;
  const MachineFacts& facts =
      environment.machineFacts ? environment.machineFacts() : GetMachineFacts();
  values.machineGuid = facts.machineGuid;
  values.cpuName = facts.cpuName;
  values.osVersion = facts.osVersion;
  values.productName = facts.productName;
  values.country = facts.country;
  values.hasCountry = facts.hasCountry;

  values.deviceId = environment.deviceId ? environment.deviceId() : GetUdid();
  values.installPackageType = model.installPackageType;
  values.gid = model.gid;
  values.language = ui.languageCode;
  values.uiLanguage = ui.uiLanguage;
  values.publicIp = model.publicIp;
  values.localGameVersion = model.localGameVersion;
  values.targetGameVersion = model.targetGameVersion;
  values.remoteGameVersion = model.remoteGameVersion;
  values.preDownloadVersion = model.preDownloadVersion;
  values.gamePath = WideToUtf8(ui.gamePath);
  values.launcherDir =
      environment.launcherDir ? environment.launcherDir() : WideToUtf8(base::GetModuleDirectory());
  values.limitSpeedKBps = ui.downloadSpeedKBps;
  uint64_t total = 0;
  // An empty path skips the disk query, leaving hasFreeBytes false and freeBytes 0. The call also
  // fills total, which is not reported.
  values.hasFreeBytes = !ui.gamePath.empty() && GetDiskSpace(ui.gamePath, total, values.freeBytes);

  Downloader& manager = downloader();
  values.minSpeed = manager.GetMinSpeed();
  values.maxSpeed = manager.GetMaxSpeed();
  values.minSpeedFile = manager.GetMinSpeedFile();

  // Read once, so eventDate, eventTime and nowSeconds describe the same instant even around
  // midnight.
  std::time_t now = environment.clock ? environment.clock() : std::time(nullptr);
  values.nowSeconds = static_cast<int64_t>(now);
  std::string time;
  FormatUtcDateTime(now, values.eventDate, time);
  values.eventTime = values.eventDate + " " + time;

  values.isGameRunning = environment.isGameRunning ? environment.isGameRunning : IsGameRunning;
  return values;
}

void AnalyticsReporter::Hand(const std::string& body, const std::string& url, bool sendNow) {
  if (sendNow) {
    ReportSender* sender = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      sender = sender_;
    }
    // When Send returns false, control falls through to PostReport with sendNow still true, so the
    // report is handed to the download manager instead. Send runs without lock_, so it does not
    // hold up the setters.
    if (sender && sender->Send(body, url)) return;
  }
  downloader().PostReport(body, url, sendNow);
}

void AnalyticsReporter::SendUiClickEvent(LauncherModel& model, const std::string& uitype,
                                         const std::string& action) {
  Hand(BuildUiClickEvent(Collect(model), uitype, action), downloader().GetTrackingUrl(), false);
}

void AnalyticsReporter::SendLauncherDetailEvent(LauncherModel& model, const std::string& actionId,
                                                const std::string& speed, const std::string& size,
                                                const std::string& downloadTime) {
  Hand(BuildLauncherDetailEvent(Collect(model), actionId, speed, size, downloadTime),
       downloader().GetTrackingUrl(), true);
}

void AnalyticsReporter::SendAttributionEvent(LauncherModel& model, const std::string& eventName,
                                             const std::string& value1, const std::string& value2,
                                             const std::string& value3) {
  Hand(BuildAttributionQuery(Collect(model), eventName, value1, value2, value3),
       downloader().GetAttributionUrl(), true);
}

void AnalyticsReporter::SendLauncherEvent(LauncherModel& model, const std::string& printInfo,
                                          const std::string& speed, const std::string& size,
                                          const std::string& actionType, const std::string& step,
                                          bool sendNow) {
  // sendNow picks the route in Hand and is not passed to the builder, so it has no effect on the
  // report's text.
  Hand(BuildLauncherEvent(Collect(model), printInfo, speed, size, actionType, step),
       downloader().GetTrackingUrl(), sendNow);
}

void AnalyticsReporter::SendSettingsEvent(LauncherModel& model, const std::string& autostart,
                                          const std::string& closeSet, int installSpeedLimit,
                                          int preInstallSpeedLimit) {
  Hand(BuildSettingsEvent(Collect(model), autostart, closeSet, installSpeedLimit,
                          preInstallSpeedLimit),
       downloader().GetTrackingUrl(), false);
}
