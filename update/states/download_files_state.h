#pragma once

#include <set>
#include <string>

#include "Launcher/game/update_state.h"
#include "update/states/stage_files.h"

// Fetches every file of the update map into the update folder: a patch where the patch list
// offers one, the whole file otherwise, and takes what the pre-download already fetched.
class DownloadFilesState : public State {
 public:
  explicit DownloadFilesState(UpdateStage stage) : State(stage) {}

  int GetType() const override { return kDownloadFilesState; }
  void OnEnter(State* previous) override;
  void Update() override;
  void OnExit(State* next) override;
  void OnFileDownloaded(int code, const std::string& path, const std::string& message) override;
  void OnProbeResult(int code, const std::string& url, bool exists,
                     const std::string& error) override;

  // Moves a file fetched by the pre-download (stored under its MD5 in preDownloadDir) to
  // updateDir/name. True when it arrived complete and with the expected MD5, so it needs no
  // download; a partial file is moved with its resume record and false is returned.
  static bool TakeFromPreDownload(const std::string& preDownloadDir, const std::string& updateDir,
                                  const std::string& name, const std::string& md5);
  // The same into |target| (its file and record).
  static bool TakeFromPreDownload(const std::string& preDownloadDir, const DownloadPlace& target,
                                  const std::string& md5);

  // Paths whose patch gave a wrong result: fetched whole for the rest of this check.
  static std::set<std::string>& WholeFilePaths();

 private:
  void StartDownloads();
  // A transfer that failed with |code| fails the state; the texts are capped for the error box.
  void FailTransfer(int code, const std::string& message, const std::string& where);

  int queuedCount_ = 0;
  int finishedCount_ = 0;
  // The first failure for want of room: its errno and file.
  int noRoomError_ = 0;
  std::string noRoomFile_;
};
