#pragma once

// The identifiers under which the launcher's two threads register with base::ThreadRegistry.
// They live at the bottom so that every layer can post to, or check that it runs on, either thread.
constexpr int kMainThreadId = 0;  // MainThread: the UI loop, every window
constexpr int kMiscThreadId = 1;  // MiscThread: the update machine, transfers, messages to the game
