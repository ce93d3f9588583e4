#include "update/states/prepare_state.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> g_created{0};
}

PrepareState::PrepareState(UpdateStage stage) : State(static_cast<int>(stage)) { ++g_created; }

void PrepareState::OnEnter(State* /*previous*/) {
  std::fprintf(stderr, "launcher: PrepareState entered (stage %d)\n", stage);
}

void PrepareState::OnExit(State* /*next*/) {
  std::fprintf(stderr, "launcher: PrepareState left (stage %d)\n", stage);
}

int PrepareState::createdCount() { return g_created.load(); }
