#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The game's own process, told apart from everything else that runs: the game is the process that
// runs the game's executable (the one that holds its single-instance mutex "_Druv_Instance_"
// under wine), however it was started; the programs it starts (a page's browser, through wine's
// winebrowser and xdg-open) are not the game and do not keep it running.
namespace game_guard {

// The game's executable file, as processes show it. Any thread.
class GameExecutable {
 public:
  // |path|: the file's path as the launcher or the guard starts it.
  explicit GameExecutable(const std::string& path);

  const std::string& path() const { return path_; }
  // Whether the file was there when this was made (nothing runs a file that is not).
  bool exists() const { return exists_; }

  // Whether |words| (a command line) names the file: a word whose last part, after '/' or '\'
  // (wine shows a program's Windows path, or the words it was started with), is the file's
  // name, in any case (Windows names ignore it).
  bool NamedIn(const std::vector<std::string>& words) const;
  // Whether |pid| runs the file: its command line names it and the file is mapped into it (wine
  // maps the program's image, the system's program loader the program it runs).
  bool RunBy(pid_t pid) const;
  // Whether |pid| was started for the game: it runs the file, or its command line holds the
  // file's path word for word (a runner's process on its way to the game, or one that hands the
  // game on). Only for processes known to be the game's (below its guard): anything may name a
  // path.
  bool StartedFor(pid_t pid) const;

 private:
  friend std::string FindOtherCopyFolder(const GameExecutable& executable);
  // The mapped file of |pid| that has this file's name and is not this file, in a process that
  // wine runs: its path, or empty.
  std::string OtherCopyMappedBy(pid_t pid) const;

  std::string path_;
  std::string name_;      // the last part of the path
  std::string realPath_;  // resolved, as the kernel shows mapped files; empty when unknown
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool exists_ = false;
};

// The game's executable in a command the guard runs (a runner's words, the executable, its
// arguments): the first word whose last part is "DRUV.exe"; else, when the command starts with
// the runner of $QLM_GAME_RUNNER, the word after it; else the program itself.
std::string GameExecutableIn(const std::vector<std::string>& command);

// The processes of this user that run |executable| (RunBy), ascending; this process left out.
std::vector<pid_t> FindProcessesRunning(const GameExecutable& executable);

// The folder of another copy of the game that runs: a process of this user whose command line
// names a file of the executable's name that it has mapped (as RunBy, in any folder), other than
// |executable| itself, that wine runs (a native program of that name holds no mutex of the game's),
// and that runs in wine's prefix of this process: the one $WINEPREFIX names, else wine's default
// in $HOME (a copy in another prefix holds another mutex). Empty when there is none; the first
// found otherwise. Any thread.
std::string FindOtherCopyFolder(const GameExecutable& executable);

}  // namespace game_guard
