/*
 * Runs a step machine that fetches the next version's files while the game stays installed as it
 * is. Go names a step, the next Update tick hands it to RunStep, and that sends a request whose
 * reply comes back through a Route function and picks the following step. The path leads from the
 * server list, with the gate as fallback, to the version map, an optional patch list, a probe and
 * the downloads. Maps and the chosen version are shared through LauncherModel, so OnRemoteMap has
 * to run before StartDownloads, CheckDone and Finish use them.
 */
#include "update/predownload/predownload_state.h"

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/remote_names.h"
#include "Launcher/model/version_map.h"
#include "Launcher/model/version_map_slots.h"
#include "Launcher/model/version_string.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/udid.h"
#include "base/files/file_io.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "ui/resource/language_table.h"
#include "update/download/downloader.h"
#include "update/states/error_dialog.h"
#include "update/states/gate_protocol.h"
#include "update/states/map_version.h"
#include "update/states/patch_extension.h"
#include "update/states/stage_files.h"
#include "update/states/state_routing.h"

namespace {

// The map's name records progress: it is written under the first name before any file is fetched
// and gets the second once nothing is left to fetch.
constexpr char kTmpMap[] = "tmp_predownload_version_map.txt";
constexpr char kDoneMap[] = "predownload_version_map.txt";
constexpr UpdateStage kGameStage = UpdateStage::Game;

// Looks the machine up again for each callback instead of keeping a pointer, so a late reply finds
// nothing when the slot is empty, holds another type or holds a machine with a different user
// value.
PreDownloadState* AddressedMachine(int user) {
  State* machine = LauncherModel::Instance().preDownloadState.get();
  if (!machine || machine->GetType() != kPreDownloadState || RequestUser(*machine) != user) {
    return nullptr;
  }
  return static_cast<PreDownloadState*>(machine);
}

// An entry of a map from the pre-download servers may only name a file in the version's folder
// through its MD5: one that has none cannot be stored.
bool EveryEntryHasMd5(const VersionMap& map, std::string& bad) {
  for (const auto& [path, entry] : map) {
    // The "version" entry is exempt because it is not fetched as a file. The first bad path stops
    // the check and is handed back for the error text.
    if (path != "version" && !IsMd5Hex(entry.md5)) {
      bad = path;
      return false;
    }
  }
  return true;
}

// A file of the next version: where it is on the servers (the file or its patch), and its size.
struct PreDownloadFetch {
  std::string remotePath;
  // The size of what is really transferred, so the patch's size when a patch is fetched; the sum
  // of these is the batch total.
  int64_t size = 0;
};

// The next version's files by their MD5, handed to the downloader one at a time as it has room
// for them, each stored under its MD5.
class PreDownloadFiles : public DownloadSource {
 public:
  PreDownloadFiles(std::map<std::string, PreDownloadFetch> fetches, std::string dir, int user)
      : fetches_(std::move(fetches)), dir_(std::move(dir)), user_(user), next_(fetches_.begin()) {}

  bool Next(DownloadRequest& request) override {
    if (next_ == fetches_.end()) return false;
    // The references stay valid after the iterator moves on, because the map is const and its
    // nodes do not change.
    const auto& [md5, fetch] = *next_++;
    request = DownloadRequest{fetch.remotePath,
                              dir_ + "/" + md5,
                              md5,
                              fetch.size,
                              RoutePreDownloadFileDownloaded,
                              RoutePreDownloadSpeed,
                              user_,
                              {}};
    return true;
  }

 private:
  // Must be declared before next_: members are initialised in declaration order, and next_ starts
  // at this map's first entry.
  const std::map<std::string, PreDownloadFetch> fetches_;
  const std::string dir_;
  const int user_;
  std::map<std::string, PreDownloadFetch>::const_iterator next_;
};

}  // namespace

void RoutePreDownloadDataReceived(int user, int code, const std::string& url, const char* data,
                                  int size, const std::string& error) {
  if (PreDownloadState* machine = AddressedMachine(user)) {
    machine->OnDataReceived(code, url, data, size, error);
  }
}

void RoutePreDownloadProbeResult(int user, int code, const std::string& url, bool exists,
                                 const std::string& error) {
  if (PreDownloadState* machine = AddressedMachine(user)) {
    machine->OnProbeResult(code, url, exists, error);
  }
}

void RoutePreDownloadFileDownloaded(int user, int code, const std::string& path,
                                    const std::string& message) {
  if (PreDownloadState* machine = AddressedMachine(user)) {
    machine->OnFileDownloaded(code, path, message);
  }
}

void RoutePreDownloadSpeed(int user, double bytesPerSecond) {
  if (PreDownloadState* machine = AddressedMachine(user)) machine->OnDownloadSpeed(bytesPerSecond);
}

// Reads preDownloadVersion from the model, so it names the right folder only after OnRemoteMap has
// stored the version.
std::string PreDownloadState::VersionDir() const {
  return NormalizePath(GetPreDownloadDirA(), true) + LauncherModel::Instance().preDownloadVersion;
}

// Works as a run signal because the steps passed here are above 0. Go(3) sets both values to 3;
// the next tick sees result above 0, and RunStep(3) puts it back to waiting before it sends the
// request.
void PreDownloadState::Go(int step) {
  step_ = step;
  result = step;
}

// Only records the failure. The next Update sees a result below 0 with the error step and does the
// cleanup and the dialog there.
void PreDownloadState::Fail(int code, const std::string& message, const std::string& detail) {
  step_ = kPreDownloadError;
  result = kStateFailed;
  errorCode = code;
  errorMessage = CapErrorText(message);
  errorDetail = CapErrorText(detail);
}

void PreDownloadState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  stage = UpdateStage::Game;
  if (!IsDirectory(GetPreDownloadDirA())) MakeDirs(GetPreDownloadDirA());
  hasPendingFiles_ = false;
  downloadsQueued_ = false;
  Go(kPreDownloadServers);
  LauncherModel::Instance().NotifyMainWindow(kMsgPreDownloadPanel, 2, 0);
}

void PreDownloadState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  // Replies move the other steps on by themselves; only the downloads need polling, since their
  // callbacks just count filesLeft_ down.
  if (result == kStatePending) {
    if (step_ == kPreDownloadDownloading) CheckDone();
    return;
  }
  if (result > 0) {
    RunStep(step_);
    return;
  }
  if (step_ != kPreDownloadError) return;
  LauncherModel& model = LauncherModel::Instance();
  // Result stays below 0, so leaving the error step is what makes later ticks return above;
  // otherwise the error would be handled and the dialog opened on each tick.
  step_ = kPreDownloadIdle;
  // Transfers of a failed batch would go on filling the folder for nobody (their resume records
  // stay, so a later start picks them up).
  if (downloadsQueued_) Downloader::Instance().CancelAll(1);
  downloadsQueued_ = false;
  model.NotifyMainWindow(kMsgPreDownloadPanel, 0, 0);
  model.preDownloadRequested = false;
  // An empty message means a quiet end, as when the gate offers no servers: the machine removes
  // itself at once. With a message, Remove is not called here and the dialog's callback calls
  // StopPreDownload instead.
  if (!errorMessage.empty()) {
    ShowErrorDialog(*this, L"", L"STRING_CONFIRM",
                    [](bool) { LauncherModel::Instance().StopPreDownload(false); });
    return;
  }
  Remove();
}

void PreDownloadState::RunStep(int step) {
  LauncherModel& model = LauncherModel::Instance();
  Downloader& downloader = Downloader::Instance();
  const int user = RequestUser(*this);
  // The range leaves out kPreDownloadDownloading on purpose: with a waiting result in that step
  // Update would call CheckDone, and filesLeft_ is still 0 until StartDownloads has counted the
  // batch, so the machine would finish before fetching anything.
  if (step >= kPreDownloadServers && step <= kPreDownloadPatchList) result = kStatePending;
  switch (step) {
    case kPreDownloadServers:
      downloader.UseGateServers();
      downloader.DownloadMemory(BuildPreDownloadQuery(GetUdid()), "", RoutePreDownloadDataReceived,
                                user);
      break;
    case kPreDownloadGate:
      downloader.UseGateServers();
      downloader.DownloadMemory(
          BuildGateRequestPath(model.gateConfig.GateKey, model.localGameVersion, GetUdid(),
                               model.gateConfig.QaGate),
          "", RoutePreDownloadDataReceived, user);
      break;
    case kPreDownloadVersionMap:
      downloader.UseResourceServers();
      downloader.DownloadMemory("version_map.txt", "", RoutePreDownloadDataReceived, user);
      break;
    case kPreDownloadPatchList:
      downloader.UseResourceServers();
      downloader.DownloadMemory(PatchUrl(model, kGameStage, "patch_list.txt"), "",
                                RoutePreDownloadDataReceived, user);
      break;
    case kPreDownloadDownloading:
      downloader.UseResourceServers();
      // One probe answers for the whole batch: its result sets PatchExtensionFlag before
      // StartDownloads builds the patch paths.
      downloader.Probe(PatchUrl(model, kGameStage, "DRUV.exe.patch"), "",
                       RoutePreDownloadProbeResult, user);
      break;
    case kPreDownloadFinish:
      Finish();
      break;
    default:
      break;
  }
}

void PreDownloadState::OnDataReceived(int code, const std::string& url, const char* data, int size,
                                      const std::string& error) {
  // Failure is assumed first. Go overwrites it on the paths that continue, while branches that
  // only set the error step and a message rely on it being below 0 already.
  result = kStateFailed;
  const int step = step_;
  if (code < 0) {
    // Two requests may fail without ending the machine. A missing patch list leads to whole files,
    // as OnRemoteMap has emptied the patch slot, and a missing server list leads to the gate.
    if (step == kPreDownloadPatchList) return Go(kPreDownloadDownloading);
    if (step == kPreDownloadServers) return Go(kPreDownloadGate);
    return Fail(code, "PreDlc Request:" + std::to_string(step) + " Failed:" + error, url);
  }
  // The length is given explicitly, so the data needs no terminator; null data or a size of 0 or
  // less becomes an empty body, which goes to the step's parser.
  const std::string body = data && size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
  switch (step) {
    case kPreDownloadServers: {
      std::vector<std::string> servers;
      std::string parseError;
      // A reply that parses but lists no servers is treated like a malformed one and falls back to
      // the gate.
      if (ParsePreDownloadInfo(body, servers, parseError) && !servers.empty()) {
        Downloader::Instance().SetResourceServers(servers);
        return Go(kPreDownloadVersionMap);
      }
      return Go(kPreDownloadGate);
    }
    case kPreDownloadGate:
      return OnGateReply(body);
    case kPreDownloadVersionMap:
      return OnRemoteMap(body);
    case kPreDownloadPatchList: {
      VersionMap& patches = LauncherModel::Instance().versionMaps[kPreDownloadPatchSlot];
      std::string parseError, bad;
      // A patch list is optional: one that is unusable, or names a patch without an MD5 to store
      // it under, is dropped and the whole files are fetched instead.
      if (!ParseVersionMap(body, patches, parseError) || !EveryEntryHasMd5(patches, bad)) {
        patches.clear();
      }
      return Go(kPreDownloadDownloading);
    }
    default:
      errorMessage = "PreDlc Request:" + std::to_string(step) + " Failed: unknown";
      errorDetail = CapErrorText(url);
      step_ = kPreDownloadError;
      return;
  }
}

void PreDownloadState::OnGateReply(const std::string& body) {
  std::vector<std::string> dlcAddrs, preDlcAddrs;
  std::string error;
  if (!ParseDlcAddresses(body, dlcAddrs, preDlcAddrs, error, true)) {
    return Fail(errorCode, "PreDlc parse gate dlcAddr Failed:" + error, body);
  }
  // Filtered before the check for emptiness, so a list in which no address is acceptable counts as
  // no offer.
  preDlcAddrs = AcceptableServerUrls(preDlcAddrs);
  if (preDlcAddrs.empty()) {
    // Nothing is on offer: the machine ends without a word.
    step_ = kPreDownloadError;
    errorMessage.clear();
    return;
  }
  Downloader::Instance().SetResourceServers(preDlcAddrs);
  Go(kPreDownloadVersionMap);
}

// Checks the map fully before anything is written to disk: it must parse, each file needs an MD5,
// and the version must be usable as a folder name and pass the comparison. A map that fails the
// first two checks is also cleared from its slot.
void PreDownloadState::OnRemoteMap(const std::string& body) {
  LauncherModel& model = LauncherModel::Instance();
  VersionMap& remote = model.versionMaps[kRemotePreDownloadSlot];
  std::string error;
  if (!ParseVersionMap(body, remote, error)) {
    remote.clear();
    return Fail(errorCode, "PreDlc parse remote Failed: :" + error, body);
  }
  std::string bad;
  if (!EveryEntryHasMd5(remote, bad)) {
    remote.clear();
    return Fail(errorCode, "PreDlc parse remote Failed: :no md5 for " + bad, body);
  }
  // The version in the map's text comes first, and the parsed map's own entry is used only when
  // the text has none.
  std::string version = MapTextVersion(body);
  if (version.empty()) version = GetVersionMapVersion(remote);
  SetMapVersionEntry(remote, version);
  // The version names a folder: only the plain game form is accepted.
  if (!IsVersionFolderName(version)) {
    return Fail(errorCode, "PreDlc parse remote Failed: :bad version", body);
  }
  const int m = CompareVersions(version, model.localGameVersion, model.targetGameVersion);
  // Only 1 lets the run go on. A result of -6 shows the text of STRING_ERROR_DLC_LAST, while one
  // without an id, such as -2, gives "PreDlc check failed:-2".
  if (m != 1) {
    const char* id = m == -7   ? "STRING_ERROR_DLC_OUTDATED"
                     : m == -6 ? "STRING_ERROR_DLC_LAST"
                     : m == -5 ? "STRING_ERROR_DLC_FIRST"
                               : nullptr;
    step_ = kPreDownloadError;
    errorMessage = id ? ui::LanguageTable::Instance().GetStringUtf8(id)
                      : "PreDlc check failed:" + std::to_string(m);
    // Can be empty only when the table has no text for an id, since the other message holds a
    // number; id is therefore not null here, and its name is shown.
    if (errorMessage.empty()) errorMessage = id;
    return;
  }
  // Has to be stored before VersionDir is called, which builds the path from it.
  model.preDownloadVersion = version;
  const std::string dir = VersionDir();
  if (!IsDirectory(dir)) MakeDirs(dir);
  const bool requested = model.preDownloadRequested.load();
  if (requested) WriteStringToFile(dir + "/" + kTmpMap, body);

  VersionMap& updates = model.ResetVersionMapSlot(kUpdatePreDownloadSlot);
  if (model.LoadLocalGameMap()) {
    // Diffed against a copy: the installed map stays whole for the other states.
    VersionMap local = model.versionMaps[kLocalGameSlot];
    std::list<std::string> removals;
    DiffVersionMaps(local, remote, updates, removals);
  }
  // The version entry is no file; left in, it could keep the list from being empty when there is
  // nothing to fetch.
  updates.erase("version");
  if (updates.empty()) return Go(kPreDownloadFinish);
  // Set before the check below, so that a run nobody requested still ends with Finish reporting
  // that files are waiting.
  hasPendingFiles_ = true;
  if (!requested) return Go(kPreDownloadFinish);
  // Drops patches of an earlier run: the patch list step may be skipped or fail, and
  // StartDownloads would take a filled slot as usable.
  model.versionMaps[kPreDownloadPatchSlot].clear();
  Go(model.patchOption > 0 && !model.localGameVersion.empty() ? kPreDownloadPatchList
                                                              : kPreDownloadDownloading);
}

void PreDownloadState::OnProbeResult(int code, const std::string& url, bool exists,
                                     const std::string& error) {
  if (code < 0) {
    // Keeps the first error: once result is below 0, later failures do not overwrite its code and
    // text.
    if (result >= 0) Fail(code, error, url);
    return;
  }
  PatchExtensionFlag = !exists;
  StartDownloads();
}

void PreDownloadState::StartDownloads() {
  LauncherModel& model = LauncherModel::Instance();
  Downloader& downloader = Downloader::Instance();
  downloader.UseResourceServers();
  // From here on the pre-download's speed limit applies.
  downloader.CancelAll(1);
  // From now on Update polls CheckDone. The ticks run on this same thread, so none can come
  // between this line and the setting of filesLeft_ below.
  result = kStatePending;
  downloader.ResetSpeedStats();
  const VersionMap updates = model.versionMaps[kUpdatePreDownloadSlot];
  const VersionMap& patches = model.versionMaps[kPreDownloadPatchSlot];
  const bool usePatches = model.patchOption > 0 && !patches.empty();
  const std::string dir = VersionDir();

  // Each stored file is named by its MD5, so two paths with the same content share one file: it
  // is fetched once (two transfers into one file would wreck each other's parts).
  std::map<std::string, PreDownloadFetch> fetches;
  for (const auto& [path, entry] : updates) {
    if (path == "version") continue;
    PreDownloadFetch fetch{path, entry.size};
    std::string md5 = entry.md5;
    auto patch = patches.find(path);
    // A patch replaces the path, the MD5 and the size together. For a file of 900 bytes with a
    // patch of 40, the 40 bytes are fetched, counted and stored under the patch's MD5. A file
    // without a patch is fetched whole.
    if (usePatches && patch != patches.end()) {
      fetch.remotePath = PatchUrl(model, kGameStage, path + PatchExtension());
      md5 = patch->second.md5;
      fetch.size = patch->second.size;
    }
    fetches.emplace(md5, fetch);
  }
  // Counted after equal contents are merged, because each stored file reports once. Three updates
  // of which two share an MD5 give 2; counting 3 would leave one outstanding and CheckDone would
  // never pass.
  filesLeft_ = static_cast<int>(fetches.size());
  int64_t total = 0;
  // Summed before the map is moved into the source below, which leaves nothing reliable to read
  // here.
  for (const auto& [md5, fetch] : fetches) total += fetch.size;
  downloadsQueued_ = true;
  downloader.DownloadFiles(
      std::make_unique<PreDownloadFiles>(std::move(fetches), dir, RequestUser(*this)));
  downloader.BeginBatch(total);
  model.NotifyMainWindow(kMsgDownloadProgress, static_cast<uint64_t>(total),
                         downloader.GetDoneBytes());
  model.NotifyMainWindow(kMsgPreDownloadPanel, 2, 1);
  model.NotifyGame(kMsgGamePreDownloadState, 0, 3);
}

// A success only counts down, and CheckDone acts on it at a later tick. A failure leaves the count
// alone, so the batch cannot pass as complete, and only the first one is recorded.
void PreDownloadState::OnFileDownloaded(int code, const std::string& path,
                                        const std::string& message) {
  if (code >= 0) {
    --filesLeft_;
    return;
  }
  if (result >= 0) Fail(code, message, path);
}

void PreDownloadState::OnDownloadSpeed(double bytesPerSecond) {
  Downloader::Instance().AddSpeedSample(bytesPerSecond);
}

void PreDownloadState::CheckDone() {
  if (filesLeft_ > 0) return;
  const std::string dir = VersionDir();
  if (CanOpenForReading(dir + "/" + kTmpMap)) {
    // Renamed only after the last file has arrived, so a folder whose downloads were interrupted
    // keeps the temporary name.
    base::MoveFileReplacing(dir + "/" + kTmpMap, dir + "/" + kDoneMap);
  }
  downloadsQueued_ = false;
  // Makes Finish take its branch for a complete folder at the next tick.
  hasPendingFiles_ = false;
  Go(kPreDownloadFinish);
  Downloader::Instance().ReportSpeed("done");
}

void PreDownloadState::Finish() {
  LauncherModel& model = LauncherModel::Instance();
  step_ = kPreDownloadIdle;
  result = kStatePending;
  // Still set only when the run was not requested and ended after the comparison, since CheckDone
  // clears it after the downloads.
  if (hasPendingFiles_) {
    model.NotifyMainWindow(kMsgPreDownloadPanel, 1, 0);
  } else {
    // Nothing was left to fetch: the folder is complete, and its map must say so, or the
    // pre-download would count as in progress for ever.
    const std::string dir = VersionDir();
    // After a download CheckDone has already renamed the map and this finds none; it matters when
    // the comparison left nothing to fetch.
    if (CanOpenForReading(dir + "/" + kTmpMap)) {
      base::MoveFileReplacing(dir + "/" + kTmpMap, dir + "/" + kDoneMap);
    }
    auto& dirs = model.preDownloadDirs;
    // The same version can be finished more than once, and is listed once.
    if (std::find(dirs.begin(), dirs.end(), model.preDownloadVersion) == dirs.end()) {
      dirs.push_back(model.preDownloadVersion);
    }
    model.NotifyMainWindow(kMsgPreDownloadPanel, 3, 0);
    model.NotifyGame(kMsgGamePreDownloadState, 0, 4);
  }
  model.preDownloadRequested = false;
  Remove();
}

void PreDownloadState::Remove() {
  LauncherModel& model = LauncherModel::Instance();
  // Runs first, while the machine is still in the model's slot, so its transfers are stopped and
  // its fields reset before it is given up.
  OnExit(nullptr);
  model.EndPreDownload(this);
}

void PreDownloadState::OnExit(State* /*next*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  // The transfers stop; their resume records stay, so a later start resumes them.
  if (step_ == kPreDownloadDownloading || downloadsQueued_) Downloader::Instance().CancelAll(1);
  downloadsQueued_ = false;
  step_ = kPreDownloadIdle;
  filesLeft_ = 0;
  result = kStatePending;
}
