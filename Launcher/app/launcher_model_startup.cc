// The model's start-up on the UI thread and on the worker, and its clean-up on the worker.
#include <cstdlib>

#include "Launcher/app/app_hooks.h"
#include "Launcher/app/command_line_overrides.h"
#include "Launcher/app/locale_language.h"
#include "Launcher/game/update_state.h"
#include "Launcher/model/language_codes.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/version_map_slots.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "analytics/analytics_reporter.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "ui/core/global_manager.h"
#include "ui/render/render_context_cairo.h"
#include "update/download/downloader.h"
#include "update/self_update/deferred_installs.h"

namespace {

// The slots the update machine works on, in the order they are reset and erased.
constexpr const char* kVersionMapSlotKeys[] = {
    kLauncherPatchSlot,    kLocalLauncherSlot,    kRemoteLauncherSlot,    kUpdateLauncherSlot,
    kGamePatchSlot,        kLocalGameSlot,        kRemoteGameSlot,        kUpdateGameSlot,
    kPreDownloadPatchSlot, kLocalPreDownloadSlot, kRemotePreDownloadSlot, kUpdatePreDownloadSlot,
};

// The download manager's addresses and save folder from "setting.json".
DownloaderConfig DownloaderConfigFrom(const GateConfig& gate) {
  DownloaderConfig config;
  if (!gate.GateURLs.empty()) config.gateServers = gate.GateURLs;
  if (!gate.TrackURL.empty()) config.trackingUrl = gate.TrackURL;
  config.saveDir = GetSaveDirA();
  // Local test and demo servers present a certificate of their own test authority; it is trusted
  // in addition to the system's, never instead of it.
  if (const char* ca = std::getenv("QM_EXTRA_CA_FILE"); ca && *ca) config.caFile = ca;
  return config;
}

}  // namespace

void LauncherModel::InitOnUiThread() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(uiThread_);
  if (!IsDirectory(GetSaveDir())) MakeDirs(GetSaveDir());
  settingsCreated = false;
  askCloseBehaviour = false;
  if (!LoadExtraConfig()) installPackageType.clear();

  if (!LoadSettings()) {
    // First run.
    settingsCreated = true;
    askCloseBehaviour = true;
    settings.languageType = LanguageIndexFromLcid(LcidFromLocaleName(UserLocaleName()));
    const std::wstring launcherFolder = base::GetModuleDirectory();
    if (CanOpenForReading(launcherFolder + L"DRUV.exe")) {
      settings.gamePath = NormalizePath(launcherFolder, false);
    } else {
      settings.gamePath = GetDefaultInstallDir();
    }
    SaveSettings();
  }

  if (!LoadDownloadLog()) {
    downloadLog = DownloadLog{};
    downloadLog.firstInstall = true;
    SaveDownloadLog();
  }
  LoadGid();

  // For this run only: neither is saved.
  if (settings.gamePath.empty()) settings.gamePath = GetDefaultInstallDir();
  if (CommandLineOverrides::language.set()) {
    const std::string code = WideToUtf8(CommandLineOverrides::language.text());
    for (int i = 0; i < kLanguageCount; ++i) {
      if (code == kLanguageCodes[i]) {
        settings.languageType = i;
        break;
      }
    }
  }

  ui::GlobalManager::channel = L"JP";
  // Korean is not offered in this channel: it runs in Japanese.
  if (settings.languageType == 3) settings.languageType = 2;
  ui::GlobalManager::imageLanguage = Utf8ToWide(kLanguageCodes[2]);
  settings.languageCode = LanguageCodeOf(settings.languageType);
  PublishSettings();

  LoadGateConfig();
  // The launcher's own fonts, for the user; the UI falls back to its default face without them.
  InstallFonts(".", UserFontFolder());
  ui::RenderContext_Cairo::textAntialias = TextAntialiasFromOverrides();

  PublishAnalyticsSettings(settings, WideToUtf8(ui::GlobalManager::GetLanguage()));

  fileAliases[L"DRUV_Data/Resources/unity_default_resources"] =
      L"DRUV_Data/Resources/unity default resources";
  fileAliases[L"DRUV_Data/Plugins/x86_64/VuplexWebViewChromium/Vuplex_WebView.vuplex"] =
      L"DRUV_Data/Plugins/x86_64/VuplexWebViewChromium/Vuplex WebView.vuplex";
}

void LauncherModel::InitOnMiscThread() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  const DownloaderConfig config = DownloaderConfigFrom(gateConfig);
  if (gateConfig.GateURLs.empty()) {
    // A package made without the publisher's servers: its every check fails on a host that
    // does not exist, so the log names the file that was missing them.
    QM_LOG(kWarning,
           "launcher: no GateURLs in %s: the built-in placeholder gates are used, which never "
           "answer; the publisher's setting.json belongs there",
           WideToUtf8(base::GetModuleDirectory() + L"save/setting.json").c_str());
  }
  noServerConfigured = gateConfig.GateURLs.empty() && gateConfig.DlcURLs.empty();
  Downloader::Instance().Init(config, ApplicationDownloaderHost());
  // Reports that must leave at once go from a thread of their own, never holding up the worker.
  StartImmediateReportSender(config);
  launcherExeUpdated = false;
  askLauncherRestart = true;
  cefFilesUpdated = false;
  fontFilesUpdated = false;
  resourcesChanged = 0;
  languageChanged = false;
  enterGameAfterCheck = false;
  for (const char* key : kVersionMapSlotKeys) ResetVersionMapSlot(key);
  preDownloadDirs.clear();
  ListSubdirectories(GetPreDownloadDirA(), preDownloadDirs);
  LoadLauncherVersion();
  LoadGameVersion();
}

void LauncherModel::CleanupOnMiscThread() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  StopImmediateReportSender();
  Downloader::Instance().Shutdown();
  // Leaving the current state (OnExit with no successor) and deleting it.
  SetState(nullptr);
  preDownloadState.reset();
  endedPreDownload_.reset();
  for (const char* key : kVersionMapSlotKeys) versionMaps.erase(key);
}
