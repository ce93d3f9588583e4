#pragma once

#include <deque>
#include <string>

#include "Launcher/game/update_state.h"
#include "update/states/stage_files.h"

// The first state of every check: brings the local version map up to date (hashing the local
// files when no map can be read) and asks the gate for the content servers.
class PrepareState : public State {
 public:
  explicit PrepareState(UpdateStage stage);

  int GetType() const override { return kPrepareState; }
  void OnEnter(State* previous) override;
  // Hashes queued files for about a second per tick, then moves on once the gate has answered.
  void Update() override;
  void OnExit(State* next) override;
  void OnDataReceived(int code, const std::string& url, const char* data, int size,
                      const std::string& error) override;

  // How many have been made in this process (the worker must make exactly one at start).
  static int createdCount();

 private:
  void PrepareLauncher();
  void PrepareGame();
  void OnLauncherGateReply(int code, const std::string& body);
  void OnGameGateReply(int code, const std::string& url, const std::string& body,
                       const std::string& error);
  void HashQueuedFiles();

  StageFiles files_;
  std::string scanRoot_;  // with a trailing '/'
  bool remoteMapReceived_ = false;
  int hashTotal_ = 0;
  std::deque<std::string> hashQueue_;
};
