/*
 * Keeps a quit flag and its exit code as a separate pair for each thread, so no locking is needed.
 */
#include "platform/quit_message.h"

namespace platform {

namespace {

thread_local bool quit_pending = false;
thread_local int quit_exit_code = 0;

}  // namespace

void PostQuitMessage(int exit_code) {
  quit_pending = true;
  quit_exit_code = exit_code;
}

bool IsQuitMessagePending(int* exit_code) {
  // With nothing pending, the caller's variable keeps its old value.
  if (quit_pending && exit_code) *exit_code = quit_exit_code;
  return quit_pending;
}

void ClearQuitMessage() {
  quit_pending = false;
  quit_exit_code = 0;
}

}  // namespace platform
