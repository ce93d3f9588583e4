#include "Launcher/game/state_slot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A state that writes down what is done to it.
class RecordingState : public State {
 public:
  RecordingState(std::vector<std::string>* log, std::string name, int type, int stage)
      : State(stage), log_(log), name_(std::move(name)), type_(type) {}
  ~RecordingState() override { log_->push_back("delete " + name_); }
  int GetType() const override { return type_; }
  void OnEnter(State* previous) override {
    log_->push_back("enter " + name_ + " from " + NameOf(previous));
  }
  void Update() override { log_->push_back("update " + name_); }
  void OnExit(State* next) override { log_->push_back("exit " + name_ + " to " + NameOf(next)); }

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
    int currentStage;
    int nextType;  // -1: null offered
    int nextStage;
    std::vector<std::string> expected;
    int typeAfter;
  };
  const Case cases[] = {
      {"same type, both game stage: offered one dropped",
       kPrepareState,
       1,
       kPrepareState,
       1,
       {"delete next"},
       kPrepareState},
      {"same type, any non-zero stages count alike",
       kPrepareState,
       1,
       kPrepareState,
       7,
       {"delete next"},
       kPrepareState},
      {"same type, both launcher stage: dropped",
       kPrepareState,
       0,
       kPrepareState,
       0,
       {"delete next"},
       kPrepareState},
      {"same type, other stage: replaced",
       kPrepareState,
       1,
       kPrepareState,
       0,
       {"exit current to next", "enter next from current", "delete current"},
       kPrepareState},
      {"other type: replaced",
       kPrepareState,
       0,
       kEnterGameState,
       1,
       {"exit current to next", "enter next from current", "delete current"},
       kEnterGameState},
      {"null offered: current leaves",
       kEnterGameState,
       1,
       -1,
       0,
       {"exit current to null", "delete current"},
       -1},
      {"nothing current: next enters",
       -1,
       0,
       kPrepareState,
       0,
       {"enter next from null"},
       kPrepareState},
      {"nothing current, null offered: nothing", -1, 0, -1, 0, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> log;
    StateSlot slot;
    if (c.currentType >= 0) {
      slot.Set(std::make_unique<RecordingState>(&log, "current", c.currentType, c.currentStage));
      log.clear();
    }
    std::unique_ptr<State> next;
    if (c.nextType >= 0) {
      next = std::make_unique<RecordingState>(&log, "next", c.nextType, c.nextStage);
    }
    slot.Set(std::move(next));
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(slot.Info().type, c.typeAfter);
  }
}

TEST(StateSlotTest, InfoFollowsTheCurrentState) {
  std::vector<std::string> log;
  StateSlot slot;
  EXPECT_EQ(slot.Info().type, -1);
  slot.Set(std::make_unique<RecordingState>(&log, "a", kPrepareState, 0));
  EXPECT_EQ(slot.Info().type, kPrepareState);
  EXPECT_EQ(slot.Info().stage, 0);
  slot.Set(std::make_unique<RecordingState>(&log, "b", kExceptionState, 1));
  EXPECT_EQ(slot.Info().type, kExceptionState);
  EXPECT_EQ(slot.Info().stage, 1);
  EXPECT_EQ(RecordingState::NameOf(slot.current()), "b");
}

}  // namespace
