/*
 * Fills the callback slots of the update engine, the error reporter, the main form, the UI
 * framework and the model with small adapters, so those layers can call back into the launcher.
 * The adapters hold no fields of their own: calls go on to LauncherModel, ui::GlobalManager, the
 * Downloader or the analytics functions. InstallApplicationHooks hands out most of them, while the
 * download manager's host is fetched separately through ApplicationDownloaderHost. Download
 * figures travel from the worker to the main window as messages, and the player's limits travel
 * back as settings.
 */
#include "Launcher/app/app_hooks.h"

#include "Launcher/app/resource_package.h"
#include "Launcher/forms/main_form.h"
#include "Launcher/game/engine_hooks.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/exit_requested_flag.h"
#include "analytics/analytics_reporter.h"
#include "analytics/analytics_reports.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/bridged_windows.h"
#include "ui/core/global_manager.h"
#include "update/download/downloader.h"
#include "update/download/downloader_host.h"
#include "update/predownload/predownload_hooks.h"
#include "update/states/error_dialog.h"

namespace {

class EngineHooks : public PreDownloadEngineHooks {
 public:
  void ReportGameLaunch() override {
    TrackLauncherEvent(LauncherModel::Instance(), "rungame", "", "", "", "pre_install", false);
  }
};

class ShownErrors : public ErrorReporter {
 public:
  void ReportShownError(const std::string& detail) override {
    // The error's detail takes the place of the event text, "exception" is the action type, and
    // the last argument asks for sending now, unlike the game launch above.
    TrackLauncherEvent(LauncherModel::Instance(), detail, "", "", "exception", "", true);
  }
};

class UiHooks : public UiResourceHooks {
 public:
  // The leading :: is needed: without it the name would find this member and the call would
  // recurse without end.
  void LoadResourcePackage() override { ::LoadResourcePackage(); }
  // Fonts, colours, classes, images and strings again; the windows stay and repaint.
  void ReloadUiResources() override { ui::GlobalManager::ReloadResources(L"", nullptr); }
  bool LoadCommonConfig() override { return LauncherModel::Instance().LoadCommonConfig(); }
  std::wstring Language() override { return ui::GlobalManager::GetLanguage(); }
  void SetLanguage(const std::wstring& language) override {
    ui::GlobalManager::SetLanguage(language);
    // Uses the language just passed in, so the published copy matches the switch made on the line
    // before.
    PublishAnalyticsSettings(LauncherModel::Instance().settings, WideToUtf8(language));
  }
  void ResetUiFontFaces() override { SetUiFontFaces(false); }
};

// Called on the worker, inside the download manager.
class LauncherDownloaderHost : public DownloaderHost {
 public:
  void NotifyDownloadProgress(int64_t totalBytes, int64_t doneBytes) override {
    // The order is part of the message: the total goes first, as an unsigned value, and the bytes
    // done second.
    Model().NotifyMainWindow(kMsgDownloadProgress, static_cast<uint64_t>(totalBytes), doneBytes);
  }
  void NotifyDownloadSpeed(int64_t remainingSeconds, int64_t bytesPerSecond) override {
    Model().NotifyMainWindow(kMsgDownloadSpeed, static_cast<uint64_t>(remainingSeconds),
                             bytesPerSecond);
  }
  void NotifyDownloadPaused(bool paused) override {
    Model().NotifyMainWindow(kMsgDownloadPaused, 0, paused ? 1 : 0);
  }
  int SpeedLimitKBps(int mode) override {
    // The switch and its speed are read from one snapshot, so a change made in between cannot pair
    // an old switch with a new speed.
    const LauncherSettings settings = Model().SettingsSnapshot();
    // Mode 0 reads the download pair and every other mode the predlc pair; 0 is returned when the
    // switch is off. With downloadLimit on and downloadSpeed 512, mode 0 gives 512; with
    // predlcLimit off, mode 1 gives 0 whatever predlcSpeed holds.
    if (mode == 0) return settings.downloadLimit ? settings.downloadSpeed : 0;
    return settings.predlcLimit ? settings.predlcSpeed : 0;
  }
  bool UseWebExtraParam() override { return Model().useWebExtraParam; }
  std::vector<std::string> ConfiguredContentServers() override {
    return Model().gateConfig.DlcURLs;
  }
  int64_t RecordedDownloadSize() override { return Model().downloadLog.downloadSize; }
  // Writes the same field as RecordDownloadStats, so the later of the two calls decides what
  // RecordedDownloadSize returns.
  void SetRecordedDownloadSize(int64_t bytes) override { Model().downloadLog.downloadSize = bytes; }
  void RecordDownloadStats(double bytesPerSecond, int64_t bytes, int64_t seconds) override {
    DownloadLog& log = Model().downloadLog;
    // Converting a negative double to an unsigned type is undefined, so such a speed is stored as
    // 0; a fraction is cut, 1536.7 becoming 1536.
    log.downloadSpeed = bytesPerSecond > 0 ? static_cast<uint64_t>(bytesPerSecond) : 0;
    log.downloadSize = bytes;
    // Time adds up over calls while speed and size are replaced: calls with 30 and then 12 seconds
    // add 42. Zero or negative spans are skipped, since a negative one would wrap when cast.
    if (seconds > 0) log.downloadTime += static_cast<uint64_t>(seconds);
  }
  void TrackLauncherEvent(const std::string& printInfo, const std::string& speed,
                          const std::string& size, const std::string& actionType,
                          const std::string& step, bool sendNow) override {
    ::TrackLauncherEvent(Model(), printInfo, speed, size, actionType, step, sendNow);
  }
  void TrackLauncherDetail(const std::string& actionId, const std::string& speed,
                           const std::string& size, const std::string& seconds) override {
    ::TrackLauncherDetail(Model(), actionId, speed, size, seconds);
  }
  void TrackAttribution(const std::string& eventName, const std::string& speed,
                        const std::string& size, const std::string& seconds) override {
    ::TrackAttribution(Model(), eventName, speed, size, seconds);
  }

 private:
  static LauncherModel& Model() { return LauncherModel::Instance(); }
};

class SettingsChanges : public SettingsObserver {
 public:
  // The transfers belong to the worker; the download manager applies the limit at its next poll.
  void OnSpeedLimitChanged(int which) override { Downloader::Instance().ApplySpeedLimit(which); }
  void OnSettingsChanged(const std::string& autostartText, const std::string& closeText,
                         int downloadSpeed, int predlcSpeed) override {
    // Builders on the worker read the settings from this copy, never while they change.
    PublishAnalyticsSettings(LauncherModel::Instance().settings,
                             WideToUtf8(ui::GlobalManager::GetLanguage()));
    TrackSettings(LauncherModel::Instance(), autostartText, closeText, downloadSpeed, predlcSpeed);
  }
};

}  // namespace

void InstallApplicationHooks() {
  // Function-local statics last until the process exits, which matters because the setters below
  // are given bare addresses. A second call would install the same objects again.
  static EngineHooks engine;
  static UiHooks ui;
  static SettingsChanges settings;
  static ShownErrors errors;
  SetUpdateEngineHooks(&engine);
  SetErrorReporter(&errors);
  MainForm::SetExitRequestHandler(&OnPlayerExit);
  SetUiResourceHooks(&ui);
  LauncherModel::Instance().SetSettingsObserver(&settings);
}

// One exit may run this more than once, since a signal's exit calls it on two threads; setting the
// flag again changes nothing. The flag is set before the lookups end, so a worker released from
// one already finds it set.
void OnPlayerExit() {
  // A running patch stops soon after the player leaves.
  ExitRequestedFlag.store(true);
  // The exit saves Log.json on the worker and joins it: a worker waiting for a game bridge that
  // does not answer would hold both.
  platform::EndBridgedLookups();
}

DownloaderHost* ApplicationDownloaderHost() {
  // Built on the first call and shared by all callers; the pointer carries no ownership and must
  // not be deleted.
  static LauncherDownloaderHost host;
  return &host;
}
