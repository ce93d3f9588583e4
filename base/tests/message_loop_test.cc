#include "base/message_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/loop_clock.h"
#include "base/message_loop_proxy.h"
#include "base/tests/fake_tick_clock.h"
#include "base/weak_callback.h"

namespace {

using base::MessageLoop;
using base::TimeDelta;
using base_testing::FakeTickClock;

TimeDelta Ms(int64_t ms) { return TimeDelta::FromMilliseconds(ms); }

// A loop on the test's own thread, driven by the default pump, on a clock the test moves.
class MessageLoopTest : public ::testing::Test {
 protected:
  base::Task Record(const std::string& name) {
    return [this, name] { log_ += name; };
  }
  base::Task RequestQuit() {
    return [this] { loop_->QuitWhenIdle(); };
  }

  FakeTickClock clock_;
  std::unique_ptr<MessageLoop> loop_ = std::make_unique<MessageLoop>();
  std::string log_;
};

// What an ordering case may use: the loop, the clock, and tasks that write to the log.
struct Script {
  MessageLoop& loop;
  FakeTickClock& clock;
  std::string& log;
  base::Task Record(const std::string& name) {
    return [&log = log, name] { log += name; };
  }
  base::Task RequestQuit() {
    return [&loop = loop] { loop.QuitWhenIdle(); };
  }
};

struct OrderCase {
  const char* name;
  void (*post)(Script&);
  const char* expected;
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class LoopOrderTest : public MessageLoopTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(LoopOrderTest, RunsTasksInOrder) {
  Script script{*loop_, clock_, log_};
  GetParam().post(script);
  loop_->Run();
  EXPECT_EQ(log_, GetParam().expected);
}

const OrderCase kOrderCases[] = {
    {"EqualRunTimesKeepArrivalOrder",
     [](Script& s) {
       s.loop.PostDelayedTask(s.Record("A"), Ms(5));
       s.loop.PostDelayedTask(s.Record("B"), Ms(5));
       s.loop.PostDelayedTask(s.Record("C"), Ms(1));
       s.loop.PostDelayedTask(s.Record("D"), Ms(5));
       s.clock.AdvanceMs(10);
       s.loop.PostTask(s.RequestQuit());
     },
     "CABD"},
    {"QuitRunsQueuedTasksButNotAFarDelayedOne",
     [](Script& s) {
       s.loop.PostTask(s.RequestQuit());
       s.loop.PostTask(s.Record("A"));
       s.loop.PostDelayedTask(s.Record("X"), TimeDelta::FromSeconds(10));
       s.loop.PostTask(s.Record("B"));
       s.loop.PostTask(s.Record("C"));
     },
     "ABC"},
    {"SelfPostedTaskRunsAfterQueuedOnes",
     [](Script& s) {
       base::Task again = s.Record("a");
       base::Task first = s.Record("A");
       s.loop.PostTask([first, again] {
         first();
         MessageLoop::Current()->PostTask(again);
       });
       s.loop.PostTask(s.Record("B"));
       s.loop.PostTask(s.RequestQuit());
       s.loop.PostTask(s.Record("C"));
     },
     "ABCa"},
    {"ZeroDelayStillGoesThroughTheDelayedQueue",
     [](Script& s) {
       s.loop.PostDelayedTask(s.Record("D"), Ms(0));
       s.loop.PostTask(s.Record("I"));
       s.loop.PostTask(s.RequestQuit());
     },
     "ID"},
    // 4,294,967,280 ms -> 16 ms is 32 ms later, not 4.29 million seconds earlier.
    {"ClockWrapKeepsOrder",
     [](Script& s) {
       s.clock.Set(4294967280u);
       s.loop.PostDelayedTask(s.Record("A"), Ms(30));  // due at 14 after the wrap
       s.loop.PostDelayedTask(s.Record("B"), Ms(10));  // due before the wrap
       s.clock.Set(16);
       s.loop.PostDelayedTask(s.Record("C"), Ms(5));  // due at 21: not yet
       s.loop.PostTask(s.RequestQuit());
     },
     "BA"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoopOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                           return info.param.name;
                         });

TEST(LoopClockTest, WrapOfTheMillisecondCounterMovesForward) {
  static uint32_t reading = 0;
  base::LoopClock clock(+[] { return reading; });
  reading = 4294967280u;
  const int64_t before = clock.NowMicroseconds();
  reading = 16;
  const int64_t after = clock.NowMicroseconds();
  EXPECT_EQ(after - before, 32 * 1000);
  reading = 17;
  EXPECT_EQ(clock.NowMicroseconds() - after, 1000);
}

// A pump that, like a window-system pump, hands out "messages" between tasks. A message is not a
// task, so a nested run entered from one still runs tasks.
class ScriptedPump : public base::MessagePump {
 public:
  std::vector<std::function<void()>> messages;
  int wakes = 0;

  void Run(Delegate* d) override {
    bool should_quit = false;
    quit_flags_.push_back(&should_quit);
    int64_t delayed = 0;
    for (;;) {
      bool did_work = false;
      if (!messages.empty()) {
        auto message = messages.front();
        messages.erase(messages.begin());
        message();
        did_work = true;
      }
      if (should_quit) break;
      did_work = d->RunNextTask() || did_work;
      if (should_quit) break;
      did_work = d->RunDueDelayedTask(delayed) || did_work;
      if (should_quit) break;
      if (did_work) continue;
      const bool idle = d->RunIdleTask();
      if (should_quit) break;
      if (!idle) {
        ADD_FAILURE() << "the loop went idle without a quit";
        break;
      }
    }
    quit_flags_.pop_back();
  }
  void Quit() override { *quit_flags_.back() = true; }
  void Wake() override { ++wakes; }
  void WakeAt(const int64_t&) override {}

 private:
  std::vector<bool*> quit_flags_;
};

class ScriptedLoop : public MessageLoop {
 public:
  explicit ScriptedLoop(std::shared_ptr<ScriptedPump> pump)
      : MessageLoop(base::MessageLoopType::kUI, std::move(pump)) {}
};

struct NestingCase {
  const char* name;
  bool nestable;
  bool delayed;
  const char* expected;  // "[" and "]" mark the nested run
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const NestingCase& c, std::ostream* out) { *out << c.name; }

class NestedRunTest : public ::testing::TestWithParam<NestingCase> {};

TEST_P(NestedRunTest, NonNestableTasksWaitForTheOuterRun) {
  FakeTickClock clock;
  auto pump = std::make_shared<ScriptedPump>();
  ScriptedLoop loop(pump);
  std::string log;

  // A message opens a nested run (as a modal dialog would); after it the outer run may end.
  pump->messages.push_back([&] {
    log += "[";
    loop.Run();
    log += "]";
    loop.QuitWhenIdle();
  });
  base::Task n = [&] { log += "N"; };
  if (GetParam().delayed && GetParam().nestable) loop.PostDelayedTask(n, Ms(1));
  if (GetParam().delayed && !GetParam().nestable) loop.PostNonNestableDelayedTask(n, Ms(1));
  if (!GetParam().delayed && GetParam().nestable) loop.PostTask(n);
  if (!GetParam().delayed && !GetParam().nestable) loop.PostNonNestableTask(n);
  loop.PostTask([&] {
    log += "A";
    loop.QuitWhenIdle();  // ends the nested run
  });
  clock.AdvanceMs(5);

  loop.Run();
  EXPECT_EQ(log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestedRunTest,
    ::testing::Values(NestingCase{"NonNestableImmediate", false, false, "[A]N"},
                      NestingCase{"NonNestableDelayed", false, true, "[A]N"},
                      NestingCase{"NestableImmediate", true, false, "[NA]"},
                      NestingCase{"NestableDelayed", true, true, "[AN]"}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

TEST(MessageLoopWakeTest, ABurstOfPostsWakesThePumpOnce) {
  auto pump = std::make_shared<ScriptedPump>();
  ScriptedLoop loop(pump);
  int runs = 0;
  for (int i = 0; i < 5; ++i) loop.PostTask([&runs] { ++runs; });
  EXPECT_EQ(pump->wakes, 1);
  loop.PostTask([&loop] { loop.QuitWhenIdle(); });
  loop.Run();
  EXPECT_EQ(runs, 5);
  loop.PostTask([] {});  // the queue was taken over: the next post wakes again
  EXPECT_EQ(pump->wakes, 2);
}

// Destroying a task that posts a delayed task while it is destroyed: the loop's destructor must
// still end, and no task may run.
// Posts a delayed copy of itself when it is destroyed. Only the instance that sits in the loop is
// armed; handing it over disarms the source, so temporaries post nothing.
struct Reposter {
  std::shared_ptr<int> destroyed;
  std::shared_ptr<bool> ran;
  mutable bool armed = true;
  Reposter(std::shared_ptr<int> d, std::shared_ptr<bool> r)
      : destroyed(std::move(d)), ran(std::move(r)) {}
  Reposter(const Reposter& other) : destroyed(other.destroyed), ran(other.ran) {
    armed = other.armed;
    other.armed = false;
  }
  ~Reposter() {
    if (!armed) return;
    ++*destroyed;
    if (MessageLoop* loop = MessageLoop::Current())
      loop->PostDelayedTask(Reposter(destroyed, ran), Ms(1));
  }
  void operator()() const { *ran = true; }
};

TEST_F(MessageLoopTest, DestructionEndsWhenDestroyedTasksKeepPosting) {
  auto destroyed = std::make_shared<int>(0);
  auto ran = std::make_shared<bool>(false);
  auto capture = std::make_shared<int>(0);
  loop_->PostTask([capture] {});
  loop_->PostDelayedTask(Reposter(destroyed, ran), Ms(1));
  loop_.reset();
  EXPECT_FALSE(*ran);
  EXPECT_EQ(capture.use_count(), 1) << "a task that never ran keeps its captures";
  EXPECT_GT(*destroyed, 100);  // the chain went through every pass
}

TEST_F(MessageLoopTest, WeakTaskOfADestroyedOwnerDoesNothing) {
  auto owner = std::make_unique<base::SupportWeakCallback>();
  loop_->PostTask(owner->BindWeak(Record("W")));
  loop_->PostTask(RequestQuit());
  owner.reset();
  loop_->Run();
  EXPECT_EQ(log_, "");
}

TEST_F(MessageLoopTest, ProxyFailsOnceTheLoopIsGone) {
  std::shared_ptr<base::MessageLoopProxy> proxy = loop_->proxy();
  EXPECT_TRUE(proxy->IsOnLoopThread());
  loop_.reset();
  auto capture = std::make_shared<int>(0);
  EXPECT_FALSE(proxy->PostTask([capture] {}));
  EXPECT_FALSE(proxy->PostDelayedTask([capture] {}, Ms(5)));
  EXPECT_FALSE(proxy->PostNonNestableTask([capture] {}));
  EXPECT_FALSE(proxy->IsOnLoopThread());
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_EQ(MessageLoop::Current(), nullptr);
}

}  // namespace
