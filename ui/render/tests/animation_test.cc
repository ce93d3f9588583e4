/*
 * Checks the motion arithmetic of AnimationPlayer and the way AnimationManager drives a control
 * through its players, on a clock the tests move by hand. FakeTimers takes the place of an event
 * loop, so elapsed times are exact and nothing sleeps. The player tests gather values and
 * completions in a Recorder; the manager tests read back what a FakeTarget was told. The timers
 * are declared before the players and managers that point to them, and so outlive them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/render/animation_manager.h"
#include "ui/render/animation_player.h"
#include "ui/render/tests/fake_timer.h"

namespace ui {
namespace {

TEST(MotionProfileTest, DerivedValuesMatchTheWorkedExamples) {
  test::FakeTimers fake;
  AnimationPlayer player(&fake.timers);
  player.SetStartValue(0);
  player.SetEndValue(255);
  player.SetTotalMillSeconds(250);
  player.SetSpeedUpRatio(0.3);
  player.SetSpeedDownRatio(0.7);
  ASSERT_TRUE(player.ComputeMotionProfile());
  // The ratios split 250 ms into 75 and 175 with nothing between. Ramping up and straight down
  // again over a distance of 255 needs a peak speed of 2 × 255 / 250 = 2.04, and 2.04 / (2 × 75)
  // is 0.0136.
  EXPECT_DOUBLE_EQ(player.t1(), 75);
  EXPECT_NEAR(player.t2(), 0, 1e-9);
  EXPECT_DOUBLE_EQ(player.t3(), 175);
  EXPECT_NEAR(player.k1(), 0.0136, 1e-12);
  EXPECT_NEAR(player.v(), 2.04, 1e-9);

  AnimationPlayer scroll(&fake.timers);
  scroll.SetStartValue(0);
  scroll.SetEndValue(300);
  scroll.SetSpeedDownRatio(0.5);
  scroll.SetDeceleration(-0.012);
  ASSERT_TRUE(scroll.ComputeMotionProfile());
  // Half the time at full speed and half slowing down covers 0.75 × speed × time. If slowing
  // covers 0.012 × t², that speed is 0.012 × time, so 300 = 0.009 × time² and the time is about
  // 182.6 ms, cut to 182.
  EXPECT_EQ(scroll.GetTotalMillSeconds(), 182);

  AnimationPlayer steady(&fake.timers);  // constant speed: no ratios
  steady.SetStartValue(100);
  steady.SetEndValue(0);
  steady.SetTotalMillSeconds(200);
  ASSERT_TRUE(steady.ComputeMotionProfile());
  // The speed is a magnitude: 100 units in 200 ms give 0.5 although the value falls.
  EXPECT_DOUBLE_EQ(steady.v(), 0.5);
  EXPECT_DOUBLE_EQ(steady.t2(), 200);
  EXPECT_DOUBLE_EQ(steady.t1(), 0);

  AnimationPlayer undefined(&fake.timers);  // ratios but no total, k1 or k3
  undefined.SetEndValue(100);
  undefined.SetSpeedUpRatio(0.5);
  EXPECT_FALSE(undefined.ComputeMotionProfile());
  AnimationPlayer no_speed(&fake.timers);  // constant speed without a speed
  no_speed.SetEndValue(100);
  EXPECT_FALSE(no_speed.ComputeMotionProfile());
}

// Collects what a player reports. The -1 tells "never completed" from "completed before any value
// came", which is 0.
struct Recorder {
  std::vector<int> values;
  int completions = 0;
  int completed_after = -1;  // number of values seen when the completion came
};

// The callbacks hold `r` by reference, so the recorder must still exist whenever the player can
// tick. With `with_values` false the player gets no value callback.
void Attach(AnimationPlayer& player, Recorder& r, bool with_values = true) {
  if (with_values) player.SetCallback([&r](int v) { r.values.push_back(v); });
  player.SetCompleteCallback([&r] {
    ++r.completions;
    r.completed_after = static_cast<int>(r.values.size());
  });
}

TEST(AnimationPlayerTest, ValuesClimbMonotonicallyAndEndExactly) {
  test::FakeTimers fake;
  AnimationPlayer player(&fake.timers);
  player.SetStartValue(0);
  player.SetEndValue(255);
  player.SetTotalMillSeconds(250);
  player.SetSpeedUpRatio(0.3);
  player.SetSpeedDownRatio(0.7);
  Recorder r;
  Attach(player, r);
  player.Start();
  // Moving the clock and polling directly gives one tick at the exact end of the speed-up, where
  // 0.0136 × 5625 = 76.5 is cut to 76; RunFor would tick at the times the player asks for.
  fake.now_us += 75000;  // one poll exactly 75 ms in
  fake.timers.Poll();
  EXPECT_EQ(r.values.back(), 76);  // start + trunc(0.0136 × 75²)
  fake.RunFor(1000);
  ASSERT_FALSE(r.values.empty());
  // Strictly greater: a tick that works out to the same whole number as the last one must not be
  // reported again.
  for (size_t i = 1; i < r.values.size(); ++i) EXPECT_GT(r.values[i], r.values[i - 1]);
  EXPECT_EQ(r.values.back(), 255);
  EXPECT_EQ(r.completions, 1);
  // The completion has to follow the final value, so every value had been recorded when it came.
  EXPECT_EQ(r.completed_after, static_cast<int>(r.values.size()));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(fake.timers.PendingCount(), 0u);
}

TEST(AnimationPlayerTest, ReverseHalfWayReturnsFromTheMirroredTime) {
  test::FakeTimers fake;
  AnimationManager manager(nullptr, &fake.timers);
  AnimationPlayer player(&fake.timers);
  player.SetStartValue(0);
  player.SetEndValue(255);
  player.SetTotalMillSeconds(250);
  player.SetSpeedUpRatio(0.3);
  player.SetSpeedDownRatio(0.7);
  Recorder r;
  Attach(player, r);
  player.Continue();
  fake.RunFor(125);
  int peak = r.values.back();
  // By 125 ms the slowing phase is 50 ms old; the profile stands near 164, so the turn happens
  // well inside the range.
  EXPECT_GT(peak, 100);
  EXPECT_LT(peak, 255);
  int64_t turned_at = fake.now_us;
  player.Reverse();
  while (r.completions == 0 && fake.wake_us >= 0) fake.RunWakes(1);
  EXPECT_EQ(r.values.back(), 0);
  EXPECT_EQ(r.completions, 1);
  // Turned 125 ms into a 250 ms run, it needs about 125 ms to get back; the 20 ms allow for the
  // spacing of the ticks.
  EXPECT_NEAR((fake.now_us - turned_at) / 1000.0, 125, 20);
}

TEST(AnimationPlayerTest, CompletesWithoutAValueCallback) {
  test::FakeTimers fake;
  AnimationPlayer player(&fake.timers);
  player.SetStartValue(0);
  player.SetEndValue(100);
  player.SetTotalMillSeconds(100);
  Recorder r;
  Attach(player, r, false);
  player.Start();
  // Constant speed over 100 ms, with ample time left for a player that failed to stop to complete
  // twice.
  fake.RunFor(500);
  EXPECT_EQ(r.completions, 1);
  EXPECT_EQ(fake.timers.PendingCount(), 0u);  // no tick left running

  AnimationPlayer still(&fake.timers);  // start = end: completes at once, no value reported
  Recorder s;
  Attach(still, s);
  still.SetStartValue(7);
  still.SetEndValue(7);
  still.Start();
  EXPECT_EQ(s.completions, 1);
  EXPECT_TRUE(s.values.empty());

  AnimationPlayer undefined(&fake.timers);  // no timing at all: straight to the end
  Recorder u;
  Attach(undefined, u);
  undefined.SetEndValue(50);
  undefined.SetSpeedUpRatio(0.5);
  undefined.Start();
  // The end value is still reported once, before any clock time passes, so a control never stays
  // at its start.
  EXPECT_EQ(u.values, (std::vector<int>{50}));
  EXPECT_EQ(u.completions, 1);
}

// Records what the manager asks of a control. Only visibility and size changes enter `calls`; the
// other setters keep just their latest value.
class FakeTarget : public IAnimationTarget {
 public:
  void SetVisible(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
  void SetAlpha(int alpha) override { this->alpha = alpha; }
  void SetHotAlpha(int alpha) override { hot_alpha = alpha; }
  void SetRenderOffsetX(int offset) override { offset_x = offset; }
  void SetRenderOffsetY(int offset) override { offset_y = offset; }
  void SetFixedWidth(int width, bool, bool) override {
    this->width = width;
    calls.push_back("width");
  }
  void SetFixedHeight(int height, bool) override {
    this->height = height;
    calls.push_back("height");
  }
  // This fixed answer is where the slide distances below come from: 120 across, 40 down.
  UiSize MeasureSize(const UiSize&) override { return {120, 40}; }
  void Invalidate() override { ++invalidations; }
  // Hands out a weak pointer, so resetting `token` makes the control look gone while the object
  // itself can still be read.
  std::weak_ptr<base::WeakFlag> GetWeakFlag() override { return token; }

  std::shared_ptr<base::WeakFlag> token = std::make_shared<base::WeakFlag>();
  std::vector<std::string> calls;
  int alpha = 255, hot_alpha = 0, offset_x = 0, offset_y = 0, width = 0, height = 0;
  int invalidations = 0;
};

TEST(AnimationManagerTest, FadeAlphaStartsHiddenAndAppearRunsInOrder) {
  test::FakeTimers fake;
  FakeTarget target;
  AnimationManager manager(&target, &fake.timers);
  ASSERT_NE(manager.SetFadeAlpha(true), nullptr);
  // Setting up the fade already hides the control, before Appear, so it cannot flash at full
  // alpha.
  EXPECT_EQ(target.alpha, 0);
  EXPECT_EQ(target.invalidations, 1);
  manager.SetFadeHeight(true);
  manager.SetFadeWidth(true);
  AnimationPlayer* slide = manager.SetFadeInOutX(true, true);
  ASSERT_NE(slide, nullptr);
  // Starts one measured width to the left of its place.
  EXPECT_EQ(slide->GetStartValue(), -120);

  manager.Appear();
  EXPECT_EQ(target.calls.front(), "show");
  fake.RunFor(3000);
  EXPECT_EQ(target.alpha, 255);
  EXPECT_EQ(target.width, 120);
  EXPECT_EQ(target.height, 40);
  EXPECT_EQ(target.offset_x, 0);

  // Turning the fade off removes its player and returns null, yet must leave the control visible.
  EXPECT_EQ(manager.SetFadeAlpha(false), nullptr);
  EXPECT_EQ(manager.GetPlayer(kAnimationFadeAlpha), nullptr);
  EXPECT_EQ(target.alpha, 255);
}

TEST(AnimationManagerTest, AppearStartsAlphaThenWidthThenHeight) {
  test::FakeTimers fake;
  FakeTarget target;
  AnimationManager manager(&target, &fake.timers);
  std::vector<int> started;
  // Created in the order height, width, alpha, so the order seen below cannot come from the order
  // of creation.
  for (AnimationPlayer* p :
       {manager.SetFadeHeight(true), manager.SetFadeWidth(true), manager.SetFadeAlpha(true)}) {
    p->SetStartValue(10);  // the first tick then reports at once
    p->SetEndValue(20);
    // A player does not know its own type, so the callback asks the manager which type holds it
    // and notes that key the first time.
    p->SetCallback([&started, p, &manager](int) {
      for (int key : {1, 2, 3})
        if (manager.GetPlayer(static_cast<AnimationType>(key)) == p &&
            std::find(started.begin(), started.end(), key) == started.end())
          started.push_back(key);
    });
  }
  manager.Appear();
  // The clock has not moved since Appear, so the first values were reported while it was starting
  // the players.
  EXPECT_EQ(started, (std::vector<int>{1, 3, 2}));
}

TEST(AnimationManagerTest, DisappearHidesOnceOrAtOnce) {
  test::FakeTimers fake;
  FakeTarget target;
  AnimationManager manager(&target, &fake.timers);
  manager.Disappear();  // no players: hidden at once
  EXPECT_EQ(target.calls, (std::vector<std::string>{"hide"}));

  target.calls.clear();
  manager.SetFadeAlpha(true);
  manager.SetFadeInOutY(true, false);
  manager.Disappear();
  fake.RunFor(3000);
  EXPECT_EQ(std::count(target.calls.begin(), target.calls.end(), "hide"), 2);  // one per player
  EXPECT_EQ(target.alpha, 0);
  // The slide out ends one measured height away from the control's place.
  EXPECT_EQ(target.offset_y, 40);
}

TEST(AnimationManagerTest, FadeHotDrivesHotAlphaAndStopsWithTheControl) {
  test::FakeTimers fake;
  auto target = std::make_unique<FakeTarget>();
  AnimationManager manager(target.get(), &fake.timers);
  AnimationPlayer* hot = manager.SetFadeHot(true);
  hot->Continue();
  fake.RunFor(100);
  EXPECT_GT(target->hot_alpha, 0);
  // The value so far is kept because the fade is still under way; without the token check the next
  // 500 ms would carry it further.
  int seen = target->hot_alpha;
  target->token.reset();  // the control is going away: its callbacks stop
  fake.RunFor(500);
  EXPECT_EQ(target->hot_alpha, seen);
}

}  // namespace
}  // namespace ui
