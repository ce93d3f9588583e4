#pragma once

// The one wine prefix of the wine suites: made by wineboot once per build folder, under a lock
// the suites share (they may run at once), and kept there for later runs.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace game_testing {

constexpr char kWinePrefix[] = QM_BINARY_DIR "/wine-prefix";

// Points this process's wine at the prefix, with Mono's and Gecko's installers off and wine's
// own messages quiet.
inline void UseWinePrefix() {
  setenv("WINEPREFIX", kWinePrefix, 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("WINEDEBUG", "-all", 1);
}

// Makes the prefix unless an earlier run did; false when wineboot could not.
inline bool PrepareWinePrefix() {
  const int lock = open(QM_BINARY_DIR "/wine-prefix.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) close(lock);
    return false;
  }
  const std::filesystem::path ready = std::filesystem::path(kWinePrefix) / "qm-ready";
  bool made = std::filesystem::exists(ready);
  if (!made && std::system("wineboot --init >/dev/null 2>&1") == 0) {
    std::ofstream(ready) << "made by wineboot --init\n";
    made = true;
  }
  close(lock);
  return made;
}

}  // namespace game_testing
