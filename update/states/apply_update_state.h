#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Launcher/game/update_state.h"
#include "Launcher/model/apply_list.h"
#include "Launcher/model/version_map.h"

// Puts the fetched files into place. Launcher stage: all at once on entry, the executable, the
// browser runtime and the fonts left for the hand-off. Game stage: about a second of work per
// tick, every patch result checked against the update map, the journal "apply_list.txt" kept so an
// interrupted apply resumes; at the end the remote map becomes the local one.
class ApplyUpdateState : public State {
 public:
  explicit ApplyUpdateState(UpdateStage stage) : State(stage) {}

  int GetType() const override { return kApplyUpdateState; }
  void OnEnter(State* previous) override;
  void Update() override;
  void OnExit(State* next) override;

  // Tests: called after each game file is in place, before it is journalled, with the number
  // placed so far by this state.
  using PlacedHook = void (*)(int placedCount);
  static void SetPlacedHookForTesting(PlacedHook hook);

 private:
  void ApplyLauncher();
  void ApplyGameSlice();
  void FinishGame();
  // One game file; false when it could not be applied (failed_ or refetch_ then name it) or when
  // the player's exit stopped it (nothing names it, and the next start applies it).
  bool ApplyGameFile(const std::string& path);
  // |path| found no room in |folder| (errno |error|): the game-stage apply stops failed.
  void NoRoomFor(const std::string& folder, const std::string& path, int error);
  // |path| of the game could not be placed at |target| (errno |error|): failed_ names it.
  void PlaceFailed(const std::string& path, const std::string& target, int error);
  // |path| of the game is not applied for |why|: failed_ names it as |shown|, the log line says
  // why.
  void Failed(const std::string& path, const std::string& shown, const std::string& why);
  // Moves the download |src| to |dst|, the place of game file |path|; where the installed version
  // left a file or folder of the other kind there that gives way, after it is gone. false with
  // errno set when it could not be placed; false with errno 0 when failed_ or inTheWay_ already
  // say why.
  bool PlaceGameFile(const std::string& path, const std::string& src, const std::string& dst);
  // The installed version's map, as its file holds it; read when first asked for.
  const VersionMap& InstalledMap();

  int totalCount_ = 0;
  int placedCount_ = 0;
  std::deque<std::string> pending_;
  std::vector<std::string> failed_;
  std::string failedWhy_;             // each failed path with its reason, for the one log line
  std::vector<std::string> refetch_;  // patch results that did not match: fetched whole
  bool noRoom_ = false;
  // The first file whose place refused writing (the path tried, and errno): the failure is told
  // as that folder's, whatever else failed with it.
  std::string unwritableFile_;
  int unwritableError_ = 0;
  // The first path of the player's own that stands where a new file goes (relative to the game
  // folder), and the file it is in the way of.
  std::string inTheWay_;
  std::string inTheWayOf_;
  bool installedRead_ = false;
  VersionMap installed_;
  ApplyList applyList_;
};
