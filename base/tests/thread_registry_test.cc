#include "base/thread_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/message_loop_factory.h"
#include "base/message_loop_proxy.h"
#include "base/tests/fake_tick_clock.h"

namespace {

using base::FrameworkThread;
using base::ThreadRegistry;
using base::TimeDelta;

// A worker that registers under its id for as long as its loop runs.
class RegisteredThread : public FrameworkThread {
 public:
  explicit RegisteredThread(int id) : FrameworkThread("TestThread"), id_(id) {}
  ~RegisteredThread() override { Stop(); }

  bool registered = false;

 protected:
  void Init() override { registered = ThreadRegistry::RegisterCurrentThread(id_); }
  void Cleanup() override { ThreadRegistry::UnregisterCurrentThread(); }

 private:
  int id_;
};

// Runs `fn` on thread `id` and waits for its answer.
template <typename Fn>
auto RunOn(int id, Fn fn) {
  auto promise = std::make_shared<std::promise<decltype(fn())>>();
  auto answer = promise->get_future();
  EXPECT_TRUE(ThreadRegistry::PostTask(id, [promise, fn] { promise->set_value(fn()); }));
  return answer.get();
}

constexpr int kWorkerId = 40;
constexpr int kOtherId = 41;

TEST(ThreadRegistryTest, PostToAnUnregisteredIdFailsAndNeverRuns) {
  RegisteredThread worker(kWorkerId);
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(worker.registered);

  auto capture = std::make_shared<int>(0);
  bool ran = false;
  EXPECT_FALSE(ThreadRegistry::PostTask(7, [capture, &ran] { ran = true; }));
  EXPECT_FALSE(ThreadRegistry::PostDelayedTask(
      7, [capture, &ran] { ran = true; }, TimeDelta::FromMilliseconds(1)));
  base::SupportWeakCallback owner;
  EXPECT_FALSE(ThreadRegistry::PostRepeatingTask(7, owner.BindWeak([capture, &ran] { ran = true; }),
                                                 TimeDelta::FromMilliseconds(1), 3));
  EXPECT_EQ(capture.use_count(), 1) << "a dropped task is destroyed at once";
  EXPECT_EQ(ThreadRegistry::GetLoopProxy(7), nullptr);

  // The registered id works, and the thread knows its id.
  EXPECT_EQ(RunOn(kWorkerId, [] { return ThreadRegistry::CurrentThreadId(); }), kWorkerId);
  worker.Stop();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ThreadRegistry::PostTask(kWorkerId, [] {})) << "unregistered in Cleanup";
}

TEST(ThreadRegistryTest, RegistrationIsCountedAndOwnedByOneThread) {
  RegisteredThread worker(kWorkerId);
  RegisteredThread other(kOtherId);
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(other.Start());

  EXPECT_FALSE(ThreadRegistry::RegisterCurrentThread(50)) << "not a framework thread";
  EXPECT_FALSE(RunOn(kWorkerId, [] { return ThreadRegistry::RegisterCurrentThread(-1); }));
  EXPECT_FALSE(RunOn(kOtherId, [] { return ThreadRegistry::RegisterCurrentThread(kWorkerId); }))
      << "the id belongs to another thread";

  // A second registration of its own id needs a second unregistration.
  EXPECT_TRUE(RunOn(kWorkerId, [] { return ThreadRegistry::RegisterCurrentThread(kWorkerId); }));
  EXPECT_TRUE(RunOn(kWorkerId, [] { return ThreadRegistry::UnregisterCurrentThread(); }));
  EXPECT_NE(ThreadRegistry::GetLoopProxy(kWorkerId), nullptr);
  auto proxy = ThreadRegistry::GetLoopProxy(kWorkerId);
  std::promise<bool> last;
  proxy->PostTask([&last] { last.set_value(ThreadRegistry::UnregisterCurrentThread()); });
  EXPECT_TRUE(last.get_future().get());
  EXPECT_EQ(ThreadRegistry::GetLoopProxy(kWorkerId), nullptr);
  EXPECT_TRUE(proxy->PostTask([] {})) << "the loop itself still runs";
}

TEST(FrameworkThreadTest, StopRunsTheRunningAndQueuedTasksThenJoins) {
  RegisteredThread worker(kWorkerId);
  ASSERT_TRUE(worker.Start());

  std::string log;  // written on the worker, read here only after Stop has joined it
  std::promise<void> started;
  std::promise<void> gate;
  std::shared_future<void> gate_open = gate.get_future().share();
  ASSERT_TRUE(ThreadRegistry::PostTask(kWorkerId, [&, gate_open] {
    started.set_value();
    gate_open.wait();
    log += "A";
  }));
  ASSERT_TRUE(ThreadRegistry::PostTask(kWorkerId, [&log] { log += "B"; }));
  ASSERT_TRUE(ThreadRegistry::PostTask(kWorkerId, [&log] { log += "C"; }));
  started.get_future().wait();

  std::atomic<bool> stop_returned{false};
  std::thread stopper([&] {
    worker.Stop();
    stop_returned = true;
  });
  EXPECT_FALSE(stop_returned.load()) << "Stop cannot return while a task still runs";
  gate.set_value();
  stopper.join();

  EXPECT_EQ(log, "ABC");
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.GetLoopProxy(), nullptr);
  worker.Stop();  // a second Stop does nothing
}

TEST(FrameworkThreadTest, ProxyHeldPastTheLoopFails) {
  auto worker = std::make_unique<RegisteredThread>(kWorkerId);
  ASSERT_TRUE(worker->Start());
  std::shared_ptr<base::MessageLoopProxy> proxy = ThreadRegistry::GetLoopProxy(kWorkerId);
  ASSERT_NE(proxy, nullptr);
  EXPECT_FALSE(proxy->IsOnLoopThread());
  worker.reset();

  auto capture = std::make_shared<int>(0);
  EXPECT_FALSE(proxy->PostTask([capture] {}));
  EXPECT_FALSE(proxy->PostDelayedTask([capture] {}, TimeDelta::FromMilliseconds(3)));
  EXPECT_EQ(capture.use_count(), 1);
  proxy.reset();  // the last reference deletes it here (the leak checker would see otherwise)
}

// A loop of a derived type, as the UI loop is: destroying it rewrites its vtable pointer while
// another thread may still be posting through the proxy.
class DerivedLoop : public base::MessageLoop {};

class DerivedLoopFactory : public base::MessageLoopFactory {
 public:
  std::unique_ptr<base::MessageLoop> CreateLoop() override {
    return std::make_unique<DerivedLoop>();
  }
};

// Its Cleanup takes a while, so posts made meanwhile are still queued, unseen by the loop, when
// the loop is destroyed.
class SlowCleanupThread : public FrameworkThread {
 public:
  SlowCleanupThread() : FrameworkThread("SlowCleanup") {
    SetMessageLoopFactory(std::make_shared<DerivedLoopFactory>());
  }
  ~SlowCleanupThread() override { Stop(); }

 protected:
  void Cleanup() override { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

TEST(FrameworkThreadTest, PostsRacingTheLoopsDestructionAreRunOrRefused) {
  SlowCleanupThread worker;
  ASSERT_TRUE(worker.Start(base::MessageLoopType::kCustom));
  std::shared_ptr<base::MessageLoopProxy> proxy = worker.GetLoopProxy();
  ASSERT_NE(proxy, nullptr);

  // Posts until the proxy refuses, so posts arrive through the whole of Stop. The pauses let the
  // loop fall idle, which is when it quits.
  std::atomic<bool> posting{false};
  auto token = std::make_shared<int>(0);
  std::thread poster([&posting, proxy, token] {
    while (proxy->PostTask([token] {})) {
      posting = true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  while (!posting.load()) std::this_thread::yield();
  worker.Stop();
  poster.join();
  EXPECT_EQ(token.use_count(), 1) << "every task ran or was destroyed with the loop";
}

// Repeating tasks on a worker whose clock only the test moves, so every run is counted exactly.
class RepeatingTaskTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPeriodMs = 10;

  void SetUp() override { ASSERT_TRUE(worker_.Start()); }
  void TearDown() override { worker_.Stop(); }

  // Lets one period pass and waits until everything due by then has run. The fence is posted
  // after the repetition re-posted itself and is due at the same time, so it runs after it.
  void PassOnePeriod() { PassMs(kPeriodMs); }
  void PassMs(uint32_t ms) {
    std::promise<void> fence;
    ASSERT_TRUE(ThreadRegistry::PostDelayedTask(
        kWorkerId, [&fence] { fence.set_value(); }, TimeDelta::FromMilliseconds(ms)));
    clock_.AdvanceMs(ms);
    fence.get_future().wait();
  }

  // Destroys the owner on the worker, where its tasks run.
  void DestroyOnWorker(std::unique_ptr<base::SupportWeakCallback> owner) {
    auto holder = std::make_shared<std::unique_ptr<base::SupportWeakCallback>>(std::move(owner));
    EXPECT_TRUE(RunOn(kWorkerId, [holder] {
      holder->reset();
      return true;
    }));
  }

  base_testing::FakeTickClock clock_;
  RegisteredThread worker_{kWorkerId};
};

struct RepeatCase {
  const char* name;
  int times;
  int periods_before_destroy;  // the owner is destroyed after this many periods
  int expected_runs;
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatCountTest : public RepeatingTaskTest,
                        public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatCountTest, RunsAsOftenAsAsked) {
  auto owner = std::make_unique<base::SupportWeakCallback>();
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto token = std::make_shared<int>(0);  // held by every copy of the task
  ASSERT_TRUE(
      ThreadRegistry::PostRepeatingTask(kWorkerId, owner->BindWeak([runs, token] { ++*runs; }),
                                        TimeDelta::FromMilliseconds(kPeriodMs), GetParam().times));

  for (int i = 0; i < GetParam().periods_before_destroy; ++i) PassOnePeriod();
  DestroyOnWorker(std::move(owner));
  for (int i = 0; i < 3; ++i) PassOnePeriod();

  EXPECT_EQ(runs->load(), GetParam().expected_runs);
  // The fence ran after the last step finished, so the count is settled.
  EXPECT_EQ(token.use_count(), 1) << "the repetition must not stay queued once it ended";
}

// The period is kept from due time to due time: a run's own length does not stretch it, and a run
// that overran it is followed at once (a busy worker tick must not idle a period after it).
TEST_F(RepeatingTaskTest, TheNextRunIsDueAPeriodAfterThePreviousWasDue) {
  auto owner = std::make_unique<base::SupportWeakCallback>();
  auto runs = std::make_shared<std::atomic<int>>(0);
  base_testing::FakeTickClock* clock = &clock_;
  // Every run takes 4 ms of the clock, the second one 25 ms (more than two periods).
  ASSERT_TRUE(ThreadRegistry::PostRepeatingTask(
      kWorkerId, owner->BindWeak([runs, clock] { clock->AdvanceMs(++*runs == 2 ? 25 : 4); }),
      TimeDelta::FromMilliseconds(kPeriodMs), -1));

  PassOnePeriod();
  EXPECT_EQ(runs->load(), 1);
  PassMs(kPeriodMs - 4);  // due 10 ms after the first was, though it ended 4 ms late
  // (the third, due at once after it, may already have run before the fence)
  EXPECT_GE(runs->load(), 2);
  PassMs(0);  // the second overran: the third is due at once
  EXPECT_EQ(runs->load(), 3);
  PassMs(kPeriodMs - 4 - 1);  // the overrun periods are skipped, not caught up
  EXPECT_EQ(runs->load(), 3);
  PassMs(1);
  EXPECT_EQ(runs->load(), 4);
  DestroyOnWorker(std::move(owner));
}

INSTANTIATE_TEST_SUITE_P(Cases, RepeatCountTest,
                         ::testing::Values(RepeatCase{"ThreeTimes", 3, 5, 3},
                                           RepeatCase{"ForeverUntilTheOwnerDies", -1, 4, 4},
                                           RepeatCase{"ZeroRepeatsLikeForever", 0, 4, 4},
                                           RepeatCase{"OwnerGoneBeforeTheFirstRun", -1, 0, 0}),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) {
                           return info.param.name;
                         });

}  // namespace
