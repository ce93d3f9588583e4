#pragma once

#include <atomic>
#include <memory>

#include "Launcher/model/update_state.h"

// The type and stage of the current update state, as the UI thread may read them. Aligned as one
// word, so an atomic of it is a plain word's atomic with every compiler (clang otherwise calls
// libatomic for it, which the program does not link).
struct alignas(8) StateInfo {
  int type = -1;  // -1: no current state
  UpdateStage stage = UpdateStage::Launcher;
};
static_assert(std::atomic<StateInfo>::is_always_lock_free);

// Holds the current update state. Installed and replaced on the worker only; the UI thread reads
// only Info(), which is published on every change, never the state object the worker may delete.
class StateSlot {
 public:
  // Worker only. Installs |next| (owned from now on; may be null):
  // - same type and stage as the current one (both null included): ignored, |next| is destroyed
  // without any of its operations being called;
  // - otherwise the current state's OnExit(next), then next becomes current, then its
  //   OnEnter(old), then the old state is destroyed.
  void Set(std::unique_ptr<State> next);
  // Worker only.
  State* current() const { return current_.get(); }
  // Any thread.
  StateInfo Info() const;

 private:
  std::unique_ptr<State> current_;
  // Type and stage in one word, so a reader never pairs the type of one state with the stage of
  // another.
  std::atomic<StateInfo> info_{};
};
