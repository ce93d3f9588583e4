#pragma once

namespace platform {

// The quit request of a UI thread. Once posted it stays pending: the UI pump ends its innermost
// run at its next pass, and every enclosing run ends too, so a quit is never swallowed by a
// nested loop. All three act on the calling thread only.
void PostQuitMessage(int exit_code);
// Whether a quit is pending; its exit code goes to |exit_code| when given.
bool IsQuitMessagePending(int* exit_code = nullptr);
// Forgets a pending quit, so the thread can run a loop again.
void ClearQuitMessage();

}  // namespace platform
