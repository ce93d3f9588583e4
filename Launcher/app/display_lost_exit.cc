#include "Launcher/app/display_lost_exit.h"

#include <unistd.h>

#include "base/logging.h"
#include "platform/display_loss.h"

namespace display_lost_exit {

namespace {

[[noreturn]] void EndAtOnce() {
  // The log line is written whole by one write(2), so nothing waits in a buffer for _exit.
  QM_LOG(kError, "launcher: the display went away; ending without the normal shutdown");
  _exit(kExitDisplayLost);
}

}  // namespace

void Install() { platform::SetDisplayLostHandler(&EndAtOnce); }

}  // namespace display_lost_exit
