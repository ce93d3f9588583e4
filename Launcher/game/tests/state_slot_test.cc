/*
 * Checks when a slot swaps its current state for an offered one and when it drops the offer. The
 * states append each call they get, and their own destruction, to a log owned by the test, so
 * comparing one vector proves both the order of calls and the moment of deletion. The log is
 * declared before the slot because a state destroyed along with the slot still writes to it.
 */
#include "Launcher/game/state_slot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UpdateStage kLauncher = UpdateStage::Launcher;
constexpr UpdateStage kGame = UpdateStage::Game;

// A state that writes down what is done to it.
class RecordingState : public State {
 public:
  RecordingState(std::vector<std::string>* log, std::string name, int type, UpdateStage stage)
      : State(stage), log_(log), name_(std::move(name)), type_(type) {}
  ~RecordingState() override { log_->push_back("delete " + name_); }
  int GetType() const override { return type_; }
  // Reads the name of the previous state, so that state must still be alive here. This is why a
  // replacement has to log "delete current" after "enter next from current".
  void OnEnter(State* previous) override {
    log_->push_back("enter " + name_ + " from " + NameOf(previous));
  }
  void Update() override { log_->push_back("update " + name_); }
  void OnExit(State* next) override { log_->push_back("exit " + name_ + " to " + NameOf(next)); }

  // The cast is unchecked, so a state passed in must be a RecordingState. Null gives "null", which
  // marks an empty slot in the log.
  static std::string NameOf(State* state) {
    return state ? static_cast<RecordingState*>(state)->name_ : "null";
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int type_;
};

TEST(StateSlotTest, InstallRules) {
  struct Case {
    const char* label;
    int currentType;  // -1: no current state
    UpdateStage currentStage;
    int nextType;  // -1: null offered
    UpdateStage nextStage;
    std::vector<std::string> expected;
    // Compared with Info().type, which is -1 when the slot holds nothing.
    int typeAfter;
  };
  const Case cases[] = {
      {"same type, both game stage: offered one dropped",
       kPrepareState,
       kGame,
       kPrepareState,
       kGame,
       {"delete next"},
       kPrepareState},
      {"same type, both launcher stage: dropped",
       kPrepareState,
       kLauncher,
       kPrepareState,
       kLauncher,
       {"delete next"},
       kPrepareState},
      {"same type, other stage: replaced",
       kPrepareState,
       kGame,
       kPrepareState,
       kLauncher,
       {"exit current to next", "enter next from current", "delete current"},
       kPrepareState},
      {"other type: replaced",
       kPrepareState,
       kLauncher,
       kEnterGameState,
       kGame,
       {"exit current to next", "enter next from current", "delete current"},
       kEnterGameState},
      {"null offered: current leaves",
       kEnterGameState,
       kGame,
       -1,
       kLauncher,
       {"exit current to null", "delete current"},
       -1},
      {"nothing current: next enters",
       -1,
       kLauncher,
       kPrepareState,
       kLauncher,
       {"enter next from null"},
       kPrepareState},
      {"nothing current, null offered: nothing", -1, kLauncher, -1, kLauncher, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> log;
    StateSlot slot;
    if (c.currentType >= 0) {
      slot.Set(std::make_unique<RecordingState>(&log, "current", c.currentType, c.currentStage));
      // Setting up the current state has itself logged "enter current from null"; clearing leaves
      // just what the second Set causes.
      log.clear();
    }
    // Stays null when nextType is -1, which is how the null offers are made.
    std::unique_ptr<State> next;
    if (c.nextType >= 0) {
      next = std::make_unique<RecordingState>(&log, "next", c.nextType, c.nextStage);
    }
    slot.Set(std::move(next));
    // Checked while the slot is alive, so the deletion of the state it still holds is not in the
    // log.
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(slot.Info().type, c.typeAfter);
  }
}

TEST(StateSlotTest, InfoFollowsTheCurrentState) {
  std::vector<std::string> log;
  StateSlot slot;
  EXPECT_EQ(slot.Info().type, -1);
  slot.Set(std::make_unique<RecordingState>(&log, "a", kPrepareState, kLauncher));
  EXPECT_EQ(slot.Info().type, kPrepareState);
  EXPECT_EQ(slot.Info().stage, kLauncher);
  // Differs from "a" in type and stage, so a stale value in either field would show.
  slot.Set(std::make_unique<RecordingState>(&log, "b", kExceptionState, kGame));
  EXPECT_EQ(slot.Info().type, kExceptionState);
  EXPECT_EQ(slot.Info().stage, kGame);
  EXPECT_EQ(RecordingState::NameOf(slot.current()), "b");
}

}  // namespace
