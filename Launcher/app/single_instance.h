#pragma once

#include "platform/named_lock.h"

// One launcher per user: the first instance holds the lock "_QLM_LAUNCHER_JAPAN" until it ends
// (the kernel releases it however the process ends). A later start hands over to the first one
// and ends.
class SingleInstance {
 public:
  SingleInstance();

  // true when this process is the first instance (also when the lock cannot be made at all: a
  // broken runtime folder must not keep the player from starting).
  bool Acquire();

  // Second instance: finds the first instance's main window by its property, asks it to show
  // itself when hidden, and brings it to the front. false when no such window exists (the first
  // one is still starting or already closing).
  static bool ActivateFirstInstance();

 private:
  platform::NamedLock lock_;
};
