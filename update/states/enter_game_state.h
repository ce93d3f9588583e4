#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Launcher/game/update_state.h"

// The sub-step of the ready state's check chain whose reply is awaited.
enum ReadyCheckStep {
  kReadyCheckIdle = 0,
  kReadyCheckPreDownloadServers = 1,  // query "pre_download" at the gate
  kReadyCheckGate = 2,                // the gate's addresses
  kReadyCheckGameVersion = 3,         // the game's version map on the current content servers
  kReadyCheckPreDownloadMap = 4,      // the version map of the pre-download servers
  kReadyCheckPreDownloadPatchList = 5,
};

// Where the machine rests after a check: asks for a launcher restart when the launcher's own files
// changed, or starts the game when the check was asked to; then, every tick, the periodic refresh
// signal, the launcher re-check and the check chain that looks for a newer game version and a
// pre-download on offer.
class EnterGameState : public State {
 public:
  EnterGameState() = default;

  int GetType() const override { return kEnterGameState; }
  void OnEnter(State* previous) override;
  void Update() override;
  void OnExit(State* /*next*/) override {}
  void OnDataReceived(int code, const std::string& url, const char* data, int size,
                      const std::string& error) override;

  int refreshInterval() const { return refreshInterval_; }
  int recheckInterval() const { return recheckInterval_; }
  int preDownloadCheckInterval() const { return preDownloadCheckInterval_; }
  int checkStep() const { return checkStep_; }

  // The last-run ticks of the three periodic jobs, shared by every ready state of the process.
  static uint32_t lastRefreshTick;
  static uint32_t lastRecheckTick;
  static uint32_t lastPreDownloadCheckTick;

 private:
  void AskForRestart();
  void Launch();
  void Request(bool gate, const std::string& path);
  // Makes |servers| the content servers and asks them for their version map, read as |step|.
  void RequestVersionMap(const std::vector<std::string>& servers, ReadyCheckStep step);
  void OnPreDlcServersReply(const std::string& body);
  void OnGateReply(const std::string& body);
  void OnPreDlcRemoteVersion(const std::string& body);
  void OnPreDlcRemoteMap(const std::string& body);
  void OnPreDlcPatchList(const std::string& body);
  void ReportPreDownloadAvailability();
  void EndChain();

  int refreshInterval_ = 0;
  int recheckInterval_ = 0;
  int preDownloadCheckInterval_ = 0;
  int checkStep_ = 0;
  std::vector<std::string> dlcAddrs_;
  std::vector<std::string> preDlcAddrs_;
};
