#include "Launcher/game/state_slot.h"

StateSlot::~StateSlot() { delete current_; }

void StateSlot::Set(State* next) {
  const int oldType = current_ ? current_->GetType() : -1;
  const int newType = next ? next->GetType() : -1;
  if (oldType == newType) {
    if (!current_) return;  // both null
    if ((current_->stage == 0) == (next->stage == 0)) {
      delete next;
      return;
    }
  }
  State* old = current_;
  if (old) old->OnExit(next);
  current_ = next;
  info_.store(StateInfo{newType, next ? next->stage : 0});
  if (next) next->OnEnter(old);
  delete old;
}

StateInfo StateSlot::Info() const { return info_.load(); }
