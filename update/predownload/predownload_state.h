#pragma once

#include <atomic>
#include <string>

#include "Launcher/game/update_state.h"

// The steps of the pre-download machine; the main window reads kPreDownloadDownloading.
enum PreDownloadStep {
  kPreDownloadIdle = 0,
  kPreDownloadServers = 1,
  kPreDownloadGate = 2,
  kPreDownloadVersionMap = 3,
  kPreDownloadPatchList = 4,
  kPreDownloadDownloading = 5,  // probe, then the downloads
  kPreDownloadFinish = 6,
  kPreDownloadError = 7,
};

// Fetches the next game version's files, while the installed one is live, into
// "update/predownload/<version>/", each file under its expected MD5, so that the update on release
// day takes them from disk. It lives beside the current state in the model's own slot
// (LauncherModel::preDownloadState, its one owner), is ticked right after the current state, and
// when it ends leaves that slot through LauncherModel::EndPreDownload, which keeps the object until
// the machine's own function has returned. Worker thread only, except GetStep.
//
// State::result is the step machine's run signal: above 0 runs the step named by step on the next
// tick, 0 waits, below 0 with kPreDownloadError handles the error.
class PreDownloadState : public State {
 public:
  PreDownloadState() = default;

  int GetType() const override { return kPreDownloadState; }
  void OnEnter(State* previous) override;
  void Update() override;
  void OnExit(State* next) override;
  void OnFileDownloaded(int code, const std::string& path, const std::string& message) override;
  void OnDataReceived(int code, const std::string& url, const char* data, int size,
                      const std::string& error) override;
  void OnProbeResult(int code, const std::string& url, bool exists,
                     const std::string& error) override;
  void OnDownloadSpeed(double bytesPerSecond) override;

  // Any thread (the main window reads it).
  int GetStep() const { return step_.load(); }
  int filesLeft() const { return filesLeft_; }

 private:
  void RunStep(int step);
  void Go(int step);
  void Fail(int step, const std::string& message, const std::string& detail);
  void OnGateReply(const std::string& body);
  void OnRemoteMap(const std::string& body);
  void StartDownloads();
  void CheckDone();
  // Ends the machine: it leaves the model's slot, so no reply reaches it any more.
  void Finish();
  void Remove();
  std::string VersionDir() const;

  std::atomic<int> step_{kPreDownloadIdle};
  int filesLeft_ = 0;
  bool hasPendingFiles_ = false;
  bool downloadsQueued_ = false;
};

// The download manager's callbacks for the pre-download machine: each forwards to the model's
// machine when it is the one that asked (its user value), and drops the call otherwise.
void RoutePreDownloadDataReceived(int user, int code, const std::string& url, const char* data,
                                  int size, const std::string& error);
void RoutePreDownloadProbeResult(int user, int code, const std::string& url, bool exists,
                                 const std::string& error);
void RoutePreDownloadFileDownloaded(int user, int code, const std::string& path,
                                    const std::string& message);
void RoutePreDownloadSpeed(int user, double bytesPerSecond);
