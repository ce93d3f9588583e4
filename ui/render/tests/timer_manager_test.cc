/*
 * Steps the timer service by hand through a fake, so that run counts and requested wake-ups can be
 * checked exactly. Each test adds timers, lets a number of wakes pass with RunWakes, then reads
 * what ran, what is still pending and the delay asked for next in wake_us.
 */
#include "ui/render/timer_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/render/tests/fake_timer.h"

namespace ui {
namespace {

TEST(TimerManagerTest, RunCounts) {
  struct Case {
    int count;
    int expected_runs;
  };
  // Zero and -5 both mean a single run; -1 is absent because it repeats without end.
  for (Case c : std::vector<Case>{{0, 1}, {1, 1}, {3, 3}, {-5, 1}}) {
    test::FakeTimers fake;
    auto owner = std::make_shared<base::WeakFlag>();
    int runs = 0;
    fake.timers.AddTimer(
        owner, [&] { ++runs; }, 20, c.count);
    fake.RunWakes(100);
    EXPECT_EQ(runs, c.expected_runs) << c.count;
    EXPECT_EQ(fake.timers.PendingCount(), 0u);
    EXPECT_EQ(fake.wake_us, -1);  // nothing left: no wake-up
  }
}

TEST(TimerManagerTest, ForeverRunsUntilTheOwnerDies) {
  test::FakeTimers fake;
  auto owner = std::make_shared<base::WeakFlag>();
  int runs = 0;
  fake.timers.AddTimer(
      owner, [&] { ++runs; }, 16, -1);
  fake.RunWakes(10);
  EXPECT_EQ(runs, 10);
  // The timer must not keep its owner alive: dropping the last reference here ends it.
  owner.reset();
  fake.RunWakes(10);
  EXPECT_EQ(runs, 10);
  EXPECT_EQ(fake.timers.PendingCount(), 0u);

  auto dead = std::make_shared<base::WeakFlag>();
  fake.timers.AddTimer(
      dead, [&] { ++runs; }, 100, 1);
  dead.reset();
  fake.RunWakes(20);
  EXPECT_EQ(runs, 10);
  fake.timers.AddTimer(
      {}, [&] { ++runs; }, 10, 1);  // no owner at all: dropped
  fake.RunWakes(20);
  EXPECT_EQ(runs, 10);
}

TEST(TimerManagerTest, WakesTickNearAndSleepFar) {
  test::FakeTimers fake;
  auto owner = std::make_shared<base::WeakFlag>();
  int runs = 0;
  fake.timers.AddTimer(
      owner, [&] { ++runs; }, 2000, 1);
  EXPECT_EQ(fake.wake_us, 16000);  // a new timer starts the 16 ms tick
  fake.RunWakes(1);
  EXPECT_FALSE(fake.timers.IsTicking());
  // One tick has passed, so 1984 ms remain; with the 2 ms margin the delay is 1986 ms.
  EXPECT_EQ(fake.wake_us, 2000000 - 16000 + 2000);  // once, 2 ms after it is due

  fake.timers.AddTimer(
      owner, [&] { ++runs; }, 100, 1);
  EXPECT_EQ(fake.wake_us, 16000);  // back to the tick
  EXPECT_TRUE(fake.timers.IsTicking());
  // Six ticks reach only 96 ms of the 100.
  fake.RunWakes(7);  // 112 ms: the near one has run
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(fake.timers.IsTicking());
  fake.RunWakes(1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(fake.wake_us, -1);
}

TEST(TimerManagerTest, ZeroIntervalRunsOncePerPoll) {
  test::FakeTimers fake;
  auto owner = std::make_shared<base::WeakFlag>();
  int runs = 0;
  fake.timers.AddTimer(
      owner, [&] { ++runs; }, 0, -1);
  // The timer is due again at once, yet each wake must run it just once.
  fake.RunWakes(3);
  EXPECT_EQ(runs, 3);
}

TEST(TimerManagerTest, CallbacksMayAddTimers) {
  test::FakeTimers fake;
  auto owner = std::make_shared<base::WeakFlag>();
  std::vector<int> order;
  fake.timers.AddTimer(
      owner,
      [&] {
        order.push_back(1);
        fake.timers.AddTimer(
            owner, [&] { order.push_back(2); }, 30, 1);
      },
      10, 1);
  // Enough wakes for 10 ms and then 30 more.
  fake.RunWakes(10);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace ui
