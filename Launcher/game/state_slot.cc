/*
 * Swaps one update state for another and publishes the type and stage for lock-free readers.
 */
#include "Launcher/game/state_slot.h"

void StateSlot::Set(std::unique_ptr<State> next) {
  const int oldType = current_ ? current_->GetType() : -1;
  const int newType = next ? next->GetType() : -1;
  if (oldType == newType) {
    if (!current_) return;                       // both null
    if (current_->stage == next->stage) return;  // |next| is dropped unused
  }
  if (current_) current_->OnExit(next.get());
  std::unique_ptr<State> old = std::move(current_);
  current_ = std::move(next);
  // Stored before OnEnter, so Info() already describes the new state while that runs; during
  // OnExit it still gave the old one.
  info_.store(StateInfo{newType, current_ ? current_->stage : UpdateStage::Launcher});
  if (current_) current_->OnEnter(old.get());
}

StateInfo StateSlot::Info() const { return info_.load(); }
