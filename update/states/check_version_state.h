#pragma once

#include <list>
#include <string>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "update/states/stage_files.h"

// Compares the local and remote maps, drops what an interrupted apply already did, checks the
// free space and chooses how the files are fetched; with nothing to fetch it commits the remote
// map and rests.
class CheckVersionState : public State {
 public:
  explicit CheckVersionState(UpdateStage stage) : State(stage) {}

  int GetType() const override { return kCheckVersionState; }
  void OnEnter(State* previous) override;
  void Update() override;
  void OnExit(State* /*next*/) override { removals_.clear(); }

  // The state that fetches the files of an update of |stage|: the patch list first when patching
  // is on and the local version is known.
  static std::unique_ptr<State> NextFetchState(UpdateStage stage, int patchOption,
                                               const std::string& localVersion);

  // Tests: replaces the file-system query of the free-space check (empty: the real one).
  static void SetFreeSpaceQueryForTesting(LauncherModel::FreeSpaceQuery query);

 private:
  void CommitRemoteMap();

  StageFiles files_;
  std::list<std::string> removals_;
};
