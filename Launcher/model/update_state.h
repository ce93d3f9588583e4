#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The vocabulary of the update machine. The states themselves live with the update engine; the
// model owns the current one and the pre-download machine (through std::unique_ptr) and installs
// their successors, so the base class sits with the model.
enum StateType {
  kStateBase = 0,
  kPrepareState = 1,
  kRequestRemoteState = 2,
  kCheckVersionState = 3,
  kRequestPatchState = 4,
  kDownloadFilesState = 5,
  kApplyUpdateState = 6,
  kEnterGameState = 7,
  kExceptionState = 8,
  kPreDownloadState = 9,
};

enum class UpdateStage { Launcher = 0, Game = 1 };

enum StateResult { kStatePending = 0, kStateSucceeded = 1, kStateFailed = -1 };

// A number no other state object of this process has had, so a late reply for a replaced state
// is never taken for its same-typed successor's.
inline uint32_t NextStateGeneration() {
  static std::atomic<uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

class State {
 public:
  State() = default;
  explicit State(UpdateStage stage) : stage(stage) {}
  virtual ~State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  virtual int GetType() const { return kStateBase; }
  // Once, when this state has become current; previous may be null.
  virtual void OnEnter(State* previous) = 0;
  // Every worker tick while current.
  virtual void Update() = 0;
  // Once, before this state is replaced (still current); next may be null.
  virtual void OnExit(State* next) = 0;
  virtual void OnFileDownloaded(int /*code*/, const std::string& /*path*/,
                                const std::string& /*message*/) {}
  virtual void OnDataReceived(int /*code*/, const std::string& /*url*/, const char* /*data*/,
                              int /*size*/, const std::string& /*error*/) {}
  virtual void OnProbeResult(int /*code*/, const std::string& /*url*/, bool /*exists*/,
                             const std::string& /*error*/) {}
  virtual void OnDownloadSpeed(double /*bytesPerSecond*/) {}

  UpdateStage stage = UpdateStage::Game;
  int result = kStatePending;
  int errorCode = 0;
  std::string errorMessage;
  std::string errorDetail;
  // A failure because a disk had no room: the folder that could not be written (absolute) and
  // the bytes still to be written there. Empty when the failure is of another kind.
  std::string fullFolder;
  int64_t neededBytes = 0;
  // A check stopped before writing into the folder of a game that runs: no error, nothing to
  // retry; the player was told, and the machine rests until asked again.
  bool stoppedForRunningGame = false;
  // A failure because a folder refused writing: the folder (absolute) and the system's error.
  // Empty when the failure is of another kind.
  std::string unwritableFolder;
  int writeError = 0;
  // A failure because something of the player's stands where the new version puts a file of
  // another kind (a file where it needs a folder, or the reverse): its path (absolute). Empty
  // when the failure is of another kind.
  std::string pathInTheWay;
  const uint32_t generation = NextStateGeneration();
};
