// The model's requests that cross threads, its dialog requests and its contact with the game
// process. The update states and the UI resources come through the hooks the application
// installs (engine_hooks.h), because they live in layers above the model.

#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/engine_hooks.h"
#include "Launcher/game/game_files_in_use.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/launcher_requests.h"
#include "Launcher/game/window_messenger.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/window_messages.h"

namespace {

// Worker: a new check of |stage| replaces the current state (unless one of that stage runs).
void InstallPrepareState(LauncherModel* model, UpdateStage stage) {
  UpdateEngineHooks* engine = GetUpdateEngineHooks();
  if (!engine) return;
  if (std::unique_ptr<State> next = engine->CreatePrepareState(stage)) {
    model->SetState(std::move(next));
  }
}

// The notice of a start that failed: what the player can mend where the launcher can tell (the
// runner's program, wine's prefix, a file of the launcher's own, another copy of the game's
// folder, named under the text), else the game's files.
DetailMsgBoxRequest GameStartFailedNotice(const GameStartOutcome& outcome) {
  DetailMsgBoxRequest notice;
  notice.titleId = L"STRING_ERROR_NOTICE";
  notice.button2Id = L"STRING_CONFIRM";
  switch (outcome.cause) {
    case GameStartOutcome::Cause::kRunnerMissing:
      notice.contentId = L"STRING_ERROR_GAME_RUNNER_MISSING";
      notice.detailText = Utf8ToWide(outcome.subject);
      break;
    case GameStartOutcome::Cause::kPrefixNotOwned:
      notice.contentId = L"STRING_ERROR_GAME_PREFIX_NOT_OWNED";
      notice.detailText = Utf8ToWide(outcome.subject);
      break;
    case GameStartOutcome::Cause::kLauncherFileMissing:
      notice.contentId = L"STRING_ERROR_GAME_LAUNCHER_FILE_MISSING";
      notice.detailText = Utf8ToWide(outcome.subject);
      break;
    case GameStartOutcome::Cause::kAnotherCopyRuns:
      notice.contentId = L"STRING_ERROR_GAME_ANOTHER_COPY_RUNS";
      notice.detailText = Utf8ToWide(outcome.subject);
      break;
    case GameStartOutcome::Cause::kGame:
      notice.contentId = L"STRING_ERROR_GAME_START_FAILED";
      break;
  }
  return notice;
}

}  // namespace

// The request's "start the game after" is set on the worker with the check it asks for: set at
// once, it reached a check the worker was ending, which then started the game in place of the
// update this request was for.
void LauncherModel::StartGameCheck(bool enterGameAfter, bool honourDisableAutoEnter) {
  const bool enter = enterGameAfter && !(honourDisableAutoEnter && gateConfig.DisableAutoEnterGame);
  base::ThreadRegistry::PostTask(kMiscThreadId, [this, enter] {
    enterGameAfterCheck.store(enter);
    InstallPrepareState(this, UpdateStage::Game);
  });
}

void LauncherModel::RepairGame() {
  // The settings' button asks first, but a game found running since must keep its files too.
  if (GameFilesInUse("Repair")) return;
  const std::wstring folder = GameFolder();
  const FileAliasMap aliases = fileAliases;
  for (const auto& [served, local] : aliases) DeleteFileIfExists(ToFsPath(folder + local));
  DeleteFileIfExists(ToFsPath(folder + L"version_map.txt"));
  // With the installed map gone, the check rebuilds the installation from the server's map.
  StartGameCheck(false, true);
}

void LauncherModel::RestartUpdateCheck() {
  base::ThreadRegistry::PostTask(kMiscThreadId, [this] {
    enterGameAfterCheck.store(false);
    InstallPrepareState(this, UpdateStage::Launcher);
  });
}

void LauncherModel::StartPreDownload() {
  base::ThreadRegistry::PostTask(kMiscThreadId, [this] {
    QM_DCHECK_ON_THREAD(kMiscThreadId);
    UpdateEngineHooks* engine = GetUpdateEngineHooks();
    if (preDownloadState || !engine) return;
    endedPreDownload_.reset();
    preDownloadState = engine->CreatePreDownloadState();
    if (preDownloadState) preDownloadState->OnEnter(nullptr);
  });
}

void LauncherModel::StopPreDownload(bool now) {
  auto stop = [this] {
    QM_DCHECK_ON_THREAD(kMiscThreadId);
    endedPreDownload_.reset();
    if (!preDownloadState) return;
    preDownloadState->OnExit(nullptr);
    preDownloadState.reset();
  };
  if (now) {
    stop();
  } else {
    base::ThreadRegistry::PostTask(kMiscThreadId, stop);
  }
}

void LauncherModel::EndPreDownload(const State* machine) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  if (!machine || preDownloadState.get() != machine) return;
  endedPreDownload_ = std::move(preDownloadState);
}

void TogglePauseDownloads() {
  base::ThreadRegistry::PostTask(kMiscThreadId, [] {
    if (UpdateEngineHooks* engine = GetUpdateEngineHooks()) engine->TogglePauseDownloads();
  });
}

void LauncherModel::ReloadResources(std::function<void()> then) {
  base::ThreadRegistry::PostTask(kMainThreadId, [this, then = std::move(then)] {
    UiResourceHooks* ui = GetUiResourceHooks();
    if (ui) {
      ui->LoadResourcePackage();
      ui->ReloadUiResources();
    }
    const bool configured = ui && ui->LoadCommonConfig();
    if (configured) NotifyMainWindow(kMsgConfigReloaded, 0, 0);
    // The worker owns resourcesChanged; it is cleared there, right before the continuation.
    base::ThreadRegistry::PostTask(kMiscThreadId, [this, then] {
      resourcesChanged = 0;
      if (then) then();
    });
  });
}

void SwitchLanguageTask(const std::wstring& language, LauncherModel& model) {
  UiResourceHooks* ui = GetUiResourceHooks();
  if (!ui || language == ui->Language()) return;
  ui->SetLanguage(language);
  ui->ResetUiFontFaces();
  ui->ReloadUiResources();
  if (ui->LoadCommonConfig()) model.NotifyMainWindow(kMsgConfigReloaded, 0, 0);
}

void LauncherModel::ShowMsgBox(unsigned long parent, const std::wstring& titleId,
                               const std::wstring& contentId, const std::wstring& button1Id,
                               const std::wstring& button2Id, std::function<void(int)> onResult,
                               bool swapLook) {
  msgBoxOpen.store(true);
  msgBoxShown.store(true);
  ShowMsgBoxEx(parent, titleId, L"", contentId, L"", button1Id, button2Id, L"", L"",
               std::move(onResult), swapLook);
}

void LauncherModel::ShowMsgBoxEx(unsigned long parent, const std::wstring& titleId,
                                 const std::wstring& titleText, const std::wstring& contentId,
                                 const std::wstring& contentText, const std::wstring& button1Id,
                                 const std::wstring& button2Id, const std::wstring& button1Text,
                                 const std::wstring& button2Text, std::function<void(int)> onResult,
                                 bool swapLook) {
  MsgBoxRequest request;
  request.parent = parent;
  request.titleId = titleId;
  request.titleText = titleText;
  request.contentId = contentId;
  request.contentText = contentText;
  request.button1Id = button1Id;
  request.button2Id = button2Id;
  request.button1Text = button1Text;
  request.button2Text = button2Text;
  request.onResult = std::move(onResult);
  request.swapLook = swapLook;
  dialogs().Post(std::move(request));
}

void LauncherModel::ShowOptionsBox(const std::wstring& contentId, const std::wstring& groupName,
                                   const std::vector<std::wstring>& optionIds,
                                   const std::wstring& buttonId,
                                   std::function<void(int)> onResult) {
  OptionsBoxRequest request;
  request.contentId = contentId;
  request.groupName = groupName;
  request.optionIds = optionIds;
  request.buttonId = buttonId;
  request.onResult = std::move(onResult);
  dialogs().Post(std::move(request));
}

void LauncherModel::FindGameWindows() { messenger().gameWindows().Rebuild(); }

bool LauncherModel::IsGameInstalled(const std::wstring& dir) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(uiThread_);
  return IsGameExecutablePresent(dir.empty() ? GameFolder() : dir);
}

bool LauncherModel::BringGameToFront() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  platform::WindowHandle window = messenger().gameWindows().FrontWindow();
  if (!window) return false;
  platform::BringWindowToFront(window);
  return true;
}

void LauncherModel::ShowRunningGame() {
  base::ThreadRegistry::PostTask(kMiscThreadId, [this] {
    if (BringGameToFront()) {
      NotifyMainWindow(kMsgHideToTray, 0, 0);
      return;
    }
    ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", L"",
               L"STRING_CONFIRM", nullptr, false);
  });
}

void LauncherModel::LaunchGame(const std::string& args, int slot) {
  if (slot != 0) return;
  // The launcher steps aside only for a game that runs: one that could not start leaves it
  // shown, with the notice, and is no "rungame" event.
  StartGameProcess(GameRunnerFromEnvironment(), GameFolder(), args, localGameVersion,
                   GamePlatformOverride(), slot, [this](const GameStartOutcome& outcome) {
                     if (!outcome.started) {
                       NotifyMainWindow(kMsgShowMainWindow, 0, 0);
                       dialogs().Post(GameStartFailedNotice(outcome));
                       return;
                     }
                     NotifyMainWindow(kMsgHideToTray, 0, 0);
                     if (UpdateEngineHooks* engine = GetUpdateEngineHooks()) {
                       engine->ReportGameLaunch();
                     }
                     base::ThreadRegistry::PostTask(kMiscThreadId, [this] {
                       if (!downloadLog.firstInstall) return;
                       downloadLog.firstInstall = false;
                       SaveDownloadLog();
                     });
                   });
}

void LauncherModel::OpenLink(const std::string& nameOrUrl, bool byName) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(uiThread_);
  if (!mainWindow() || nameOrUrl.empty()) return;
  std::string url = nameOrUrl;
  if (byName) {
    auto it = links.find(nameOrUrl);
    if (it == links.end()) return;
    url = it->second;
  }
  OpenUrlInBrowser(url);
}
